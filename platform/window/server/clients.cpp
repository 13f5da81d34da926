#include "platform/window/server/clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/window/socket.h"

namespace vsd::window {
namespace {

constexpr std::size_t kMaxClients = 512;
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;  // a client that stops reading is cut off beyond this

}  // namespace

ClientTable::~ClientTable() {
    for (auto& [id, client] : clients_)
        ::close(client.fd);
}

void ClientTable::Accept(int listen_fd) {
    for (;;) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;  // EAGAIN: none left
        }
        if (clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            credentials.pid = 0;
        Client client;
        client.id = next_client_++;
        client.fd = fd;
        client.pid = credentials.pid;
        clients_.emplace(client.id, std::move(client));
    }
}

void ClientTable::ReadFrom(Client& client, const FrameHandler& handler) {
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            client.input.Append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            client.cut_off = true;
        break;
    }
    const std::uint32_t id = client.id;
    while (auto frame = client.input.Next()) {
        handler(client, *frame);
        if (!Find(id) || client.cut_off)
            return;
    }
    if (client.input.bad())
        client.cut_off = true;
}

void ClientTable::FlushTo(Client& client) {
    while (client.output_sent < client.output.size()) {
        const ssize_t n = ::send(client.fd, client.output.data() + client.output_sent,
                                 client.output.size() - client.output_sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                client.cut_off = true;
            return;
        }
        client.output_sent += static_cast<std::size_t>(n);
    }
    client.output.clear();
    client.output_sent = 0;
}

void ClientTable::Push(std::uint32_t client_id, std::vector<std::uint8_t> frame) {
    Client* client = Find(client_id);
    if (!client || client->cut_off)
        return;
    if (client->output.size() - client->output_sent + frame.size() > kMaxOutput) {
        client->cut_off = true;
        return;
    }
    client->output.insert(client->output.end(), frame.begin(), frame.end());
    FlushTo(*client);
}

void ClientTable::FlushAllBlocking() {
    for (auto& [id, client] : clients_) {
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
    clients_.erase(it);
    return true;
}

Client* ClientTable::Find(std::uint32_t client_id) {
    const auto it = clients_.find(client_id);
    return it == clients_.end() ? nullptr : &it->second;
}

}  // namespace vsd::window
