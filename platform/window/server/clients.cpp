/*
 * Keeps the clients connected to the server: accepts their connections, cuts what they send into
 * frames for a handler, and buffers what goes to them until their sockets take it. A client that
 * fails or exceeds a limit is only marked cut_off here; its entry stays until Close. Push queues a
 * frame at the server's own expense, while Deliver charges it to the sending client. FlushTo gives
 * that charge back once the receiver's socket has taken the whole frame.
 */
#include "platform/window/server/clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/types.h"
#include "platform/window/socket.h"
#include "platform/window/window.h"

namespace vsd::window {
namespace {

constexpr std::size_t kMaxClients = 512;
constexpr std::size_t kMaxConnectionsPerProcess = 16;
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;  // a client that stops reading is cut off beyond this
// What other clients may queue for one receiver: well below kMaxOutput, so their deliveries never get it cut
// off; and what one sender may have waiting in the queues of others.
constexpr std::size_t kMaxDeliveredOutput = 8 * 1024 * 1024;
// This limit counts frames and the next one bytes; each covers what a sender has waiting at all
// receivers together.
constexpr std::size_t kMaxDeliveriesPerSender = 4096;
constexpr std::size_t kMaxDeliveryBytesPerSender = 2 * 1024 * 1024;
constexpr std::size_t kMaxPassedFds = 4;

}  // namespace

ClientTable::~ClientTable() {
    for (auto& [id, client] : clients_)
        ::close(client.fd);
}

void ClientTable::Accept(int listen_fd) {
    // Takes every waiting connection in one call. The listening socket must be non-blocking, or
    // accept4 would wait here once none is left.
    for (;;) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;  // EAGAIN: none left
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        std::size_t connections_of_process = 0;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
            for (const auto& [id, client] : clients_)
                connections_of_process += client.pid == credentials.pid;
        }
        // The new connection is not in the table yet, so with 16 from its process already there,
        // the 17th is closed.
        if (length != sizeof credentials || clients_.size() >= kMaxClients ||
            connections_of_process >= kMaxConnectionsPerProcess) {
            ::close(fd);
            continue;
        }
        Client client;
        client.id = next_client_++;
        client.fd = fd;
        client.pid = credentials.pid;
        client.uid = credentials.uid;
        clients_.emplace(client.id, std::move(client));
    }
}

void ClientTable::ReadFrom(Client& client, const FrameHandler& handler) {
    std::uint8_t buffer[16384];
    for (;;) {
        std::vector<int> fds;
        const long n = wire::ReadTaking(client.fd, buffer, sizeof buffer, fds);
        for (const int fd : fds) {
            // A request passes at most one; a client that piles them up is cut off.
            if (client.passed_fds.size() >= kMaxPassedFds) {
                ::close(fd);
                client.cut_off = true;
            } else {
                client.passed_fds.push_back(fd);
            }
        }
        if (n > 0) {
            client.input.Append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer has closed its end; EAGAIN only means that everything sent so far
        // has been read.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            client.cut_off = true;
        break;
    }
    // The handler may close this very client, which leaves the reference dangling. The id is
    // copied beforehand, and Find(id) must be asked before client.cut_off is read.
    const std::uint32_t id = client.id;
    while (auto frame = client.input.Next()) {
        handler(client, *frame);
        if (!Find(id) || client.cut_off)
            return;
    }
    // Next answers nullopt both for an unfinished frame and for a broken stream; only bad() tells
    // them apart.
    if (client.input.bad())
        client.cut_off = true;
}

void ClientTable::FlushTo(Client& client) {
    while (client.output_sent < client.output.size()) {
        // Without MSG_NOSIGNAL, sending to a client that has closed its socket would raise
        // SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(client.fd, client.output.data() + client.output_sent,
                                 client.output.size() - client.output_sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full socket is no failure: the rest stays in output from output_sent on, for a
            // later call.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                client.cut_off = true;
            return;
        }
        client.output_sent += static_cast<std::size_t>(n);
        // output_sent is an index into the present buffer and returns to 0 with it; output_flushed
        // counts on across buffers, so the ends of deliveries can be compared with it.
        client.output_flushed += static_cast<std::uint64_t>(n);
        ForgetDeliveriesUpTo(client, client.output_flushed);
    }
    client.output.clear();
    client.output_sent = 0;
}

// The receiver has taken the deliveries before position: their senders may queue that many again.
void ClientTable::ForgetDeliveriesUpTo(Client& receiver, std::uint64_t position) {
    // Ends grow along the queue, so the first one beyond position stops the loop. With ends 300
    // and 500 and position 400, the first is released and the second, partly sent, stays charged
    // in full.
    while (!receiver.deliveries.empty() && receiver.deliveries.front().end <= position) {
        const auto delivery = receiver.deliveries.front();
        receiver.deliveries.pop_front();
        // The sender may have been closed meanwhile; then there is no charge to give back.
        if (Client* sender = Find(delivery.sender)) {
            --sender->delivering;
            sender->delivering_bytes -= delivery.bytes;
        }
    }
}

void ClientTable::Queue(Client& client, const std::vector<std::uint8_t>& frame) {
    client.output.insert(client.output.end(), frame.begin(), frame.end());
}

void ClientTable::Push(std::uint32_t client_id, std::vector<std::uint8_t> frame) {
    Client* client = Find(client_id);
    if (!client || client->cut_off)
        return;
    // Counts only unsent bytes. The frame that would pass the limit is dropped and the client
    // marked.
    if (client->output.size() - client->output_sent + frame.size() > kMaxOutput) {
        client->cut_off = true;
        return;
    }
    Queue(*client, frame);
    FlushTo(*client);
}

std::uint32_t ClientTable::Deliver(std::uint32_t sender_id, std::uint32_t receiver_id,
                                   std::vector<std::uint8_t> frame) {
    Client* sender = Find(sender_id);
    Client* receiver = Find(receiver_id);
    if (!sender || !receiver || receiver->cut_off)
        return ERROR_SUCCESS;  // lost with the receiver, as if it had gone a moment later
    const std::size_t waiting = receiver->output.size() - receiver->output_sent;
    // Refusing costs the receiver nothing, and the sender learns of it through the status.
    if (sender->delivering >= kMaxDeliveriesPerSender ||
        sender->delivering_bytes + frame.size() > kMaxDeliveryBytesPerSender ||
        waiting + frame.size() > kMaxDeliveredOutput) {
        return ERROR_NOT_ENOUGH_QUOTA;
    }
    Queue(*receiver, frame);
    // The end is a position in all that the receiver is ever sent: with 1000 bytes flushed and 200
    // waiting, a frame of 50 ends at 1250. The entry and both charges must be in place before
    // FlushTo, which may send the frame at once and take them back.
    receiver->deliveries.push_back(
        Client::Delivery{receiver->output_flushed + waiting + frame.size(), sender_id, frame.size()});
    ++sender->delivering;
    sender->delivering_bytes += frame.size();
    FlushTo(*receiver);
    return ERROR_SUCCESS;
}

void ClientTable::FlushAllBlocking() {
    for (auto& [id, client] : clients_) {
        // Moves neither output_sent nor the charges, so a FlushTo afterwards would send the same
        // bytes again.
        if (client.output_sent < client.output.size()) {
            wire::WriteAll(client.fd, client.output.data() + client.output_sent,
                           client.output.size() - client.output_sent);
        }
    }
}

bool ClientTable::Close(std::uint32_t client_id) {
    const auto it = clients_.find(client_id);
    if (it == clients_.end())
        return false;
    ::close(it->second.fd);
    for (const int fd : it->second.passed_fds)
        ::close(fd);
    // Must precede the erase, which destroys the queue it reads. UINT64_MAX lies beyond every end,
    // so all entries are released.
    ForgetDeliveriesUpTo(it->second, UINT64_MAX);  // what others sent it is no longer waiting
    clients_.erase(it);
    return true;
}

int ClientTable::TakePassed(Client& client) {
    if (client.passed_fds.empty())
        return -1;
    // The oldest descriptor comes first, and it now belongs to the caller: Close will no longer
    // close it.
    const int fd = client.passed_fds.front();
    client.passed_fds.pop_front();
    return fd;
}

Client* ClientTable::Find(std::uint32_t client_id) {
    const auto it = clients_.find(client_id);
    return it == clients_.end() ? nullptr : &it->second;
}

}  // namespace vsd::window
