#include "platform/window/server/device_server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/registry/registry.h"

namespace vsd::window {
namespace {

constexpr int kRetryEndMs = 50;

volatile std::sig_atomic_t g_signalled = 0;
void OnSignal(int) {
    g_signalled = 1;
}

}  // namespace

DeviceServer::DeviceServer(Options options)
    : options_(std::move(options)),
      tree_([this](std::uint32_t client_id, std::vector<std::uint8_t> frame) {
          clients_.Push(client_id, std::move(frame));
      }),
      router_(clients_, tree_) {}

bool DeviceServer::Start() {
    std::error_code ec;
    std::filesystem::create_directories(options_.run_dir, ec);
    if (!server_lock_.Lock(options_.run_dir / wire::kServerLockFile, false))
        return false;  // one per device
    listen_fd_ = wire::ListenAt(options_.run_dir / wire::kSocketFile);
    if (listen_fd_ < 0)
        return false;
    control_token_ = wire::MakeControlToken(options_.run_dir / wire::kControlFile);
    if (control_token_.empty())
        return false;
    struct stat socket_file {};
    if (::stat((options_.run_dir / wire::kSocketFile).c_str(), &socket_file) == 0) {
        socket_device_ = socket_file.st_dev;
        socket_inode_ = socket_file.st_ino;
    }
    if (!screen_.Open(options_.run_dir))
        return false;
    tree_.CreateDesktop(static_cast<std::uint32_t>(::getpid()), screen_.width(), screen_.height());
    return true;
}

int DeviceServer::Run() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const bool started = Start();
    if (options_.ready_fd >= 0) {
        const char status = started ? '1' : '0';
        [[maybe_unused]] const auto n = ::write(options_.ready_fd, &status, 1);
        ::close(options_.ready_fd);
    }
    if (!started)
        return 1;

    const auto handle = [this](Client& client, const wire::Frame& frame) { Handle(client, frame); };
    idle_since_ = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    std::vector<std::uint32_t> ids;
    while (!stop_ && !g_signalled) {
        fds.assign(1, pollfd{listen_fd_, POLLIN, 0});
        ids.assign(1, 0);
        for (auto& [id, client] : clients_.all()) {
            short events = POLLIN;
            if (client.output_sent < client.output.size())
                events |= POLLOUT;
            fds.push_back(pollfd{client.fd, events, 0});
            ids.push_back(id);
        }
        int timeout = -1;
        if (clients_.empty()) {
            const auto idle = std::chrono::steady_clock::now() - idle_since_;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(options_.idle_exit - idle);
            if (left.count() <= 0) {
                if (TryEnd(false))
                    break;
                // A program is starting (it holds the start lock) and is about to connect: serve it, and try
                // again a little later if it does not come.
                timeout = kRetryEndMs;
            } else {
                timeout = static_cast<int>(left.count()) + 1;
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Closed connections first: a program that died before another one asked about its windows is seen
        // as dead by that question.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLHUP | POLLERR)) {
                if (Client* client = clients_.Find(ids[i]))
                    clients_.ReadFrom(*client, handle);  // what it wrote before it ended still counts
                Drop(ids[i]);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Client* client = clients_.Find(ids[i]);
            if (!client)
                continue;
            if (fds[i].revents & POLLIN)
                clients_.ReadFrom(*client, handle);
            if (fds[i].revents & POLLOUT)
                clients_.FlushTo(*client);
        }
        if (fds[0].revents & POLLIN)
            clients_.Accept(listen_fd_);
        std::vector<std::uint32_t> cut_off;
        for (const auto& [id, client] : clients_.all()) {
            if (client.cut_off)
                cut_off.push_back(id);
        }
        for (const auto id : cut_off)
            Drop(id);
        if (clients_.empty() && ready > 0)
            idle_since_ = std::chrono::steady_clock::now();
    }
    // Stopped: flush the answers (the stop request's among them), then go.
    clients_.FlushAllBlocking();
    if (listen_fd_ >= 0)
        TryEnd(true);
    return 0;
}

// Ends unless a client is starting a server (it holds the start lock) or waits to be accepted. The socket
// goes and the server lock is given up while the start lock is held, so a client that then finds no server
// starts a new one that gets the server lock. A server whose socket is gone (its device was deleted) can be
// reached by nobody any more and simply ends.
bool DeviceServer::TryEnd(bool forced) {
    const bool reachable = SocketIsOurs();
    wire::FileLock start_lock;
    if (reachable && !start_lock.Lock(options_.run_dir / wire::kStartLockFile, forced))
        return false;
    if (reachable && !forced) {
        clients_.Accept(listen_fd_);
        if (!clients_.empty())
            return false;
    }
    if (reachable)
        ::unlink((options_.run_dir / wire::kSocketFile).c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
    server_lock_.Unlock();
    return true;
}

bool DeviceServer::SocketIsOurs() const {
    struct stat socket_file {};
    return ::stat((options_.run_dir / wire::kSocketFile).c_str(), &socket_file) == 0 &&
           socket_file.st_dev == socket_device_ && socket_file.st_ino == socket_inode_;
}

// A client is gone: its windows go with it, sends waiting for it fail, and answers owed to it are dropped.
void DeviceServer::Drop(std::uint32_t client_id) {
    if (!clients_.Close(client_id))
        return;
    tree_.RemoveWindowsOf(client_id);
    router_.ForgetClient(client_id);
    screen_.DetachClient(client_id);
}

}  // namespace vsd::window
