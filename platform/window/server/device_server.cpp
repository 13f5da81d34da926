#include "platform/window/server/device_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/core/types.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace vsd::window {
namespace {

constexpr std::size_t kMaxClients = 512;
constexpr std::size_t kMaxWindowsPerClient = 20000;
constexpr std::size_t kMaxSendsWaitingPerClient = 4096;
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;  // a client that stops reading is cut off beyond this
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;
constexpr int kRetryEndMs = 50;

volatile std::sig_atomic_t g_signalled = 0;
void OnSignal(int) {
    g_signalled = 1;
}

bool IsChildStyle(std::uint32_t style) {
    return (style & WS_CHILD) != 0;
}
bool IsTopmost(const wire::WindowInfo& info) {
    return (info.ex_style & WS_EX_TOPMOST) != 0;
}

}  // namespace

DeviceServer::DeviceServer(Options options) : options_(std::move(options)) {}

bool DeviceServer::Start() {
    std::error_code ec;
    std::filesystem::create_directories(options_.run_dir, ec);
    if (!server_lock_.Lock(options_.run_dir / wire::kServerLockFile, false))
        return false;  // one per device
    listen_fd_ = wire::ListenAt(options_.run_dir / wire::kSocketFile);
    if (listen_fd_ < 0)
        return false;
    struct stat socket_file {};
    if (::stat((options_.run_dir / wire::kSocketFile).c_str(), &socket_file) == 0) {
        socket_device_ = socket_file.st_dev;
        socket_inode_ = socket_file.st_ino;
    }

    // The desktop: the shell's window as large as the screen, at the bottom of the z-order, foreground while
    // nothing else is.
    desktop_ = next_hwnd_;
    next_hwnd_ += 2;
    Window desktop;
    desktop.info.hwnd = desktop_;
    desktop.info.process_id = static_cast<std::uint32_t>(::getpid());
    desktop.info.style = WS_VISIBLE;
    desktop.info.cx = static_cast<std::int32_t>(ReadDeviceNumber(u"ScreenWidth"));
    desktop.info.cy = static_cast<std::int32_t>(ReadDeviceNumber(u"ScreenHeight"));
    desktop.info.class_name = u"DesktopExplorerWindow";
    desktop.info.text = u"Desktop";
    windows_.emplace(desktop_, std::move(desktop));
    top_level_.push_back(desktop_);
    foreground_ = desktop_;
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

    idle_since_ = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    std::vector<std::uint32_t> ids;
    while (!stop_ && !g_signalled) {
        fds.assign(1, pollfd{listen_fd_, POLLIN, 0});
        ids.assign(1, 0);
        for (auto& [id, client] : clients_) {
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
                auto it = clients_.find(ids[i]);
                if (it != clients_.end())
                    ReadFrom(it->second);  // what it wrote before it ended still counts
                Drop(ids[i]);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            auto it = clients_.find(ids[i]);
            if (it == clients_.end())
                continue;
            if (fds[i].revents & POLLIN)
                ReadFrom(it->second);
            if (fds[i].revents & POLLOUT)
                FlushTo(it->second);
        }
        if (fds[0].revents & POLLIN)
            Accept();
        for (auto it = clients_.begin(); it != clients_.end();) {
            const auto id = (it++)->first;
            if (clients_.at(id).cut_off)
                Drop(id);
        }
        if (clients_.empty() && ready > 0)
            idle_since_ = std::chrono::steady_clock::now();
    }
    // Stopped: flush the answers (the stop request's among them), then go.
    for (auto& [id, client] : clients_) {
        if (client.output_sent < client.output.size()) {
            wire::WriteAll(client.fd, client.output.data() + client.output_sent,
                           client.output.size() - client.output_sent);
        }
    }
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
        Accept();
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

void DeviceServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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

void DeviceServer::ReadFrom(Client& client) {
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
        Handle(client, *frame);
        if (clients_.find(id) == clients_.end() || client.cut_off)
            return;
    }
    if (client.input.bad())
        client.cut_off = true;
}

void DeviceServer::FlushTo(Client& client) {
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

void DeviceServer::Push(std::uint32_t client_id, std::vector<std::uint8_t> frame) {
    auto it = clients_.find(client_id);
    if (it == clients_.end() || it->second.cut_off)
        return;
    Client& client = it->second;
    if (client.output.size() - client.output_sent + frame.size() > kMaxOutput) {
        client.cut_off = true;
        return;
    }
    client.output.insert(client.output.end(), frame.begin(), frame.end());
    FlushTo(client);
}

template <class AnswerRecord>
void DeviceServer::Answer(Client& client, std::uint32_t request_id, std::uint32_t status,
                          AnswerRecord& answer) {
    Push(client.id, wire::EncodeReply(request_id, status, answer));
}

void DeviceServer::AnswerStatus(Client& client, std::uint32_t request_id, std::uint32_t status) {
    wire::EmptyRecord none;
    Answer(client, request_id, status, none);
}

// A client is gone: its windows go with it, sends waiting for it fail, and answers owed to it are dropped.
void DeviceServer::Drop(std::uint32_t client_id) {
    auto it = clients_.find(client_id);
    if (it == clients_.end())
        return;
    ::close(it->second.fd);
    clients_.erase(it);

    std::vector<std::uint32_t> gone;
    for (const auto& [hwnd, window] : windows_) {
        if (window.info.client_id == client_id)
            gone.push_back(hwnd);
    }
    for (const auto hwnd : gone)
        RemoveWindow(hwnd);

    for (auto send = sends_.begin(); send != sends_.end();) {
        if (send->second.target == client_id) {
            auto sender = clients_.find(send->second.sender);
            if (sender != clients_.end())
                AnswerStatus(sender->second, send->second.sender_request, ERROR_INVALID_WINDOW_HANDLE);
            send = sends_.erase(send);
        } else if (send->second.sender == client_id) {
            auto target = clients_.find(send->second.target);
            if (target != clients_.end() && target->second.sends_waiting > 0)
                --target->second.sends_waiting;
            send = sends_.erase(send);
        } else {
            ++send;
        }
    }
}

void DeviceServer::Handle(Client& client, const wire::Frame& frame) {
    using wire::Kind;
    const auto* data = frame.payload.data();
    const auto size = frame.payload.size();
    const auto id = frame.request_id;
    auto decode = [&](auto& record) {
        if (wire::DecodeRecord(data, size, record))
            return true;
        client.cut_off = true;
        return false;
    };
    if (!client.greeted && frame.kind != Kind::kHello) {
        client.cut_off = true;
        return;
    }
    switch (frame.kind) {
        case Kind::kHello: {
            wire::HelloRequest hello;
            if (!decode(hello))
                return;
            if (hello.version != wire::kProtocolVersion) {
                AnswerStatus(client, id, ERROR_NOT_SUPPORTED);
                client.cut_off = true;
                return;
            }
            client.greeted = true;
            wire::HelloAnswer answer{client.id, desktop_};
            Answer(client, id, ERROR_SUCCESS, answer);
            return;
        }
        case Kind::kCreateWindow: {
            wire::CreateWindowRequest request;
            if (!decode(request))
                return;
            wire::HwndAnswer answer;
            const auto status = CreateWindow(client, request, answer.hwnd);
            Answer(client, id, status, answer);
            return;
        }
        case Kind::kDestroyWindow: {
            wire::HwndRequest request;
            if (!decode(request))
                return;
            AnswerStatus(client, id, DestroyWindow(client, request.hwnd));
            return;
        }
        case Kind::kSetText: {
            wire::SetTextRequest request;
            if (!decode(request))
                return;
            Window* window = Owned(client, request.hwnd);
            if (window)
                window->info.text = std::move(request.text);
            AnswerStatus(client, id, window ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
            return;
        }
        case Kind::kSetStyle: {
            wire::SetStyleRequest request;
            if (!decode(request))
                return;
            AnswerStatus(client, id, SetStyle(client, request));
            return;
        }
        case Kind::kSetPos: {
            wire::SetPosRequest request;
            if (!decode(request))
                return;
            AnswerStatus(client, id, SetPos(client, request));
            return;
        }
        case Kind::kSetForeground: {
            wire::HwndRequest request;
            if (!decode(request))
                return;
            if (!Find(request.hwnd)) {
                AnswerStatus(client, id, ERROR_INVALID_WINDOW_HANDLE);
                return;
            }
            Activate(TopLevelOf(request.hwnd));
            AnswerStatus(client, id, ERROR_SUCCESS);
            return;
        }
        case Kind::kGetForeground: {
            wire::EmptyRecord request;
            if (!decode(request))
                return;
            wire::HwndAnswer answer{foreground_};
            Answer(client, id, ERROR_SUCCESS, answer);
            return;
        }
        case Kind::kQueryWindow: {
            wire::HwndRequest request;
            if (!decode(request))
                return;
            Window* window = Find(request.hwnd);
            if (!window) {
                AnswerStatus(client, id, ERROR_INVALID_WINDOW_HANDLE);
                return;
            }
            Answer(client, id, ERROR_SUCCESS, window->info);
            return;
        }
        case Kind::kFindWindow: {
            wire::FindWindowRequest request;
            if (!decode(request))
                return;
            wire::HwndAnswer answer;
            const auto status = FindWindow(request, answer.hwnd);
            Answer(client, id, status, answer);
            return;
        }
        case Kind::kListWindows: {
            wire::HwndRequest request;
            if (!decode(request))
                return;
            wire::ListAnswer answer;
            if (request.hwnd == 0) {
                answer.hwnds = top_level_;
            } else if (Window* parent = Find(request.hwnd)) {
                answer.hwnds = parent->children;
            } else {
                AnswerStatus(client, id, ERROR_INVALID_WINDOW_HANDLE);
                return;
            }
            Answer(client, id, ERROR_SUCCESS, answer);
            return;
        }
        case Kind::kRegisterMessage: {
            wire::RegisterMessageRequest request;
            if (!decode(request))
                return;
            wire::MessageAnswer answer;
            const auto status = RegisterMessage(request.name, answer.message);
            Answer(client, id, status, answer);
            return;
        }
        case Kind::kPost: {
            wire::MessageBody body;
            if (!decode(body))
                return;
            AnswerStatus(client, id, Post(client, body));
            return;
        }
        case Kind::kSend: {
            wire::MessageBody body;
            if (!decode(body))
                return;
            const auto status = Send(client, id, body);
            if (status != ERROR_SUCCESS)
                AnswerStatus(client, id, status);
            return;
        }
        case Kind::kBroadcast: {
            wire::MessageBody body;
            if (!decode(body))
                return;
            Broadcast(client, body);
            AnswerStatus(client, id, ERROR_SUCCESS);
            return;
        }
        case Kind::kStop: {
            wire::EmptyRecord request;
            if (!decode(request))
                return;
            AnswerStatus(client, id, ERROR_SUCCESS);
            stop_ = true;
            return;
        }
        case Kind::kSendReply: {
            wire::SendReplyRecord reply;
            if (!decode(reply))
                return;
            SendReply(client, reply);
            return;
        }
        default:
            client.cut_off = true;  // not a request, or not one this server knows
            return;
    }
}

DeviceServer::Window* DeviceServer::Find(std::uint32_t hwnd) {
    const auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
}

DeviceServer::Window* DeviceServer::Owned(Client& client, std::uint32_t hwnd) {
    Window* window = Find(hwnd);
    return window && window->info.client_id == client.id ? window : nullptr;
}

std::vector<std::uint32_t>& DeviceServer::Siblings(const Window& window) {
    if (IsChildStyle(window.info.style)) {
        if (Window* parent = Find(window.info.parent))
            return parent->children;
    }
    return top_level_;
}

// Puts the window into its sibling list: behind insert_after, at the front (of its band: topmost windows stay
// in front of the others) or at the back (in front of the desktop).
void DeviceServer::PlaceInZOrder(Window& window, std::uint32_t insert_after) {
    auto& list = Siblings(window);
    const auto hwnd = window.info.hwnd;
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    const bool top_level = &list == &top_level_;
    if (insert_after == wire::kInsertTopmost && top_level)
        window.info.ex_style |= WS_EX_TOPMOST;
    if (insert_after == wire::kInsertNoTopmost && top_level)
        window.info.ex_style &= ~WS_EX_TOPMOST;
    const bool topmost = top_level && IsTopmost(window.info);
    auto band_begin = list.begin();
    auto band_end = list.end();
    if (top_level) {
        const auto first_plain = std::find_if(list.begin(), list.end(),
                                              [&](std::uint32_t h) { return !IsTopmost(Find(h)->info); });
        if (topmost) {
            band_end = first_plain;
        } else {
            band_begin = first_plain;
            if (band_end != band_begin && *(band_end - 1) == desktop_)
                --band_end;
        }
    }
    auto where = band_begin;
    if (insert_after == wire::kInsertBottom) {
        where = band_end;
    } else if (insert_after != wire::kInsertTop && insert_after != wire::kInsertTopmost &&
               insert_after != wire::kInsertNoTopmost) {
        const auto after = std::find(band_begin, band_end, insert_after);
        if (after != band_end)
            where = after + 1;
    }
    list.insert(where, hwnd);
}

std::uint32_t DeviceServer::CreateWindow(Client& client, wire::CreateWindowRequest& request,
                                         std::uint32_t& hwnd) {
    if (request.class_name.empty() || request.class_name.size() > wire::kMaxNameLength)
        return ERROR_INVALID_PARAMETER;
    const bool child = IsChildStyle(request.style);
    if (child && !Find(request.parent))
        return ERROR_INVALID_WINDOW_HANDLE;
    if (!child && request.owner != 0 && !Find(request.owner))
        return ERROR_INVALID_WINDOW_HANDLE;
    std::size_t owned = 0;
    for (const auto& [h, w] : windows_)
        owned += w.info.client_id == client.id;
    if (owned >= kMaxWindowsPerClient)
        return ERROR_NOT_ENOUGH_QUOTA;
    while (windows_.count(next_hwnd_) || next_hwnd_ < 0x10000)
        next_hwnd_ += 2;
    hwnd = next_hwnd_;
    next_hwnd_ += 2;

    Window window;
    auto& info = window.info;
    info.hwnd = hwnd;
    info.client_id = client.id;
    info.process_id = static_cast<std::uint32_t>(client.pid);
    info.thread_id = request.thread_id;
    info.parent = child ? request.parent : 0;
    info.owner = child ? 0 : request.owner;
    info.style = request.style;
    info.ex_style = request.ex_style;
    info.control_id = request.control_id;
    info.x = request.x;
    info.y = request.y;
    info.cx = request.cx;
    info.cy = request.cy;
    info.class_name = std::move(request.class_name);
    info.text = std::move(request.text);
    auto& stored = windows_.emplace(hwnd, std::move(window)).first->second;
    if (child) {
        Find(request.parent)->children.push_back(hwnd);  // children keep their creation order
    } else {
        PlaceInZOrder(stored, wire::kInsertTop);
    }
    if (!child && (stored.info.style & WS_VISIBLE))
        Activate(hwnd);
    return ERROR_SUCCESS;
}

std::uint32_t DeviceServer::DestroyWindow(Client& client, std::uint32_t hwnd) {
    if (!Owned(client, hwnd))
        return Find(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
    RemoveWindow(hwnd);
    return ERROR_SUCCESS;
}

// Forgets a window (its children that are still listed go too) and gives the foreground to another window.
void DeviceServer::RemoveWindow(std::uint32_t hwnd) {
    Window* window = Find(hwnd);
    if (!window || hwnd == desktop_)
        return;
    const auto children = window->children;
    for (const auto child : children)
        RemoveWindow(child);
    window = Find(hwnd);
    auto& list = Siblings(*window);
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    const auto owner = window->info.owner;
    windows_.erase(hwnd);
    if (foreground_ == hwnd)
        ActivateNextAfterLosing(hwnd, owner);
}

std::uint32_t DeviceServer::SetStyle(Client& client, const wire::SetStyleRequest& request) {
    Window* window = Owned(client, request.hwnd);
    if (!window)
        return Find(request.hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
    const bool was_visible = window->info.style & WS_VISIBLE;
    // Whether a window is a child is fixed at creation: the tree must not change under the server.
    window->info.style = (request.style & ~WS_CHILD) | (window->info.style & WS_CHILD);
    window->info.ex_style = request.ex_style;
    const bool visible = window->info.style & WS_VISIBLE;
    const bool top_level = !IsChildStyle(window->info.style);
    if (top_level && visible && request.activate) {
        Activate(request.hwnd);
    } else if (top_level && was_visible && !visible && foreground_ == request.hwnd) {
        ActivateNextAfterLosing(request.hwnd, window->info.owner);
    }
    return ERROR_SUCCESS;
}

std::uint32_t DeviceServer::SetPos(Client& client, const wire::SetPosRequest& request) {
    Window* window = Owned(client, request.hwnd);
    if (!window)
        return Find(request.hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
    if (!(request.flags & SWP_NOMOVE)) {
        window->info.x = request.x;
        window->info.y = request.y;
    }
    if (!(request.flags & SWP_NOSIZE)) {
        window->info.cx = std::max(0, request.cx);
        window->info.cy = std::max(0, request.cy);
    }
    if (!(request.flags & SWP_NOZORDER) && request.insert_after != request.hwnd)
        PlaceInZOrder(*window, request.insert_after);
    return ERROR_SUCCESS;
}

std::uint32_t DeviceServer::FindWindow(const wire::FindWindowRequest& request, std::uint32_t& hwnd) {
    hwnd = 0;
    const std::vector<std::uint32_t>* list = &top_level_;
    if (request.parent != 0) {
        Window* parent = Find(request.parent);
        if (!parent)
            return ERROR_INVALID_WINDOW_HANDLE;
        list = &parent->children;
    }
    auto it = list->begin();
    if (request.after != 0) {
        it = std::find(list->begin(), list->end(), request.after);
        if (it == list->end())
            return ERROR_INVALID_WINDOW_HANDLE;
        ++it;
    }
    for (; it != list->end(); ++it) {
        const auto& info = Find(*it)->info;
        if (request.match_class && !EqualsNoCase(info.class_name, request.class_name))
            continue;
        if (request.match_text && !EqualsNoCase(info.text, request.text))
            continue;
        hwnd = *it;
        return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

std::uint32_t DeviceServer::RegisterMessage(const WString& name, std::uint32_t& message) {
    if (name.empty() || name.size() > wire::kMaxNameLength)
        return ERROR_INVALID_PARAMETER;
    const auto key = ToLowerCase(name);
    if (const auto it = messages_.find(key); it != messages_.end()) {
        message = it->second;
        return ERROR_SUCCESS;
    }
    if (next_message_ > kLastRegisteredMessage)
        return ERROR_NOT_ENOUGH_QUOTA;
    message = next_message_++;
    messages_.emplace(key, message);
    return ERROR_SUCCESS;
}

std::uint32_t DeviceServer::Post(Client&, const wire::MessageBody& body) {
    Window* window = Find(body.hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    if (body.flags != 0)
        return ERROR_INVALID_PARAMETER;  // blocks travel only with a send
    if (window->info.client_id == 0)
        return ERROR_SUCCESS;  // the desktop takes everything and does nothing
    wire::DeliverRecord deliver{static_cast<std::uint8_t>(wire::DeliverType::kPost), 0, body};
    Push(window->info.client_id, wire::EncodeFrame(wire::Kind::kDeliver, 0, deliver));
    return ERROR_SUCCESS;
}

std::uint32_t DeviceServer::Send(Client& client, std::uint32_t request_id, wire::MessageBody& body) {
    Window* window = Find(body.hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    if (body.flags & ~wire::kMessageHasCopyData)
        return ERROR_INVALID_PARAMETER;
    if (window->info.client_id == 0) {
        wire::SendAnswer answer;
        Answer(client, request_id, ERROR_SUCCESS, answer);
        return ERROR_SUCCESS;
    }
    auto target = clients_.find(window->info.client_id);
    if (target == clients_.end())
        return ERROR_INVALID_WINDOW_HANDLE;
    // A program that answers nothing cannot make the server hoard sends for it without bound.
    if (target->second.sends_waiting >= kMaxSendsWaitingPerClient)
        return ERROR_TIMEOUT;
    std::uint32_t token = next_token_++;
    while (token == 0 || sends_.count(token))
        token = next_token_++;
    sends_.emplace(token, PendingSend{client.id, request_id, target->first});
    ++target->second.sends_waiting;
    wire::DeliverRecord deliver{static_cast<std::uint8_t>(wire::DeliverType::kSend), token, std::move(body)};
    Push(target->first, wire::EncodeFrame(wire::Kind::kDeliver, 0, deliver));
    return ERROR_SUCCESS;
}

void DeviceServer::SendReply(Client& client, const wire::SendReplyRecord& reply) {
    const auto it = sends_.find(reply.token);
    if (it == sends_.end() || it->second.target != client.id)
        return;  // late, or not this client's to answer
    const PendingSend send = it->second;
    sends_.erase(it);
    if (client.sends_waiting > 0)
        --client.sends_waiting;
    auto sender = clients_.find(send.sender);
    if (sender == clients_.end())
        return;
    wire::SendAnswer answer{reply.result};
    const std::uint32_t status = reply.status == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE;
    Answer(sender->second, send.sender_request, status, answer);
}

void DeviceServer::Broadcast(Client& client, const wire::MessageBody& body) {
    if (body.flags != 0)
        return;
    for (const auto hwnd : top_level_) {
        const auto& info = Find(hwnd)->info;
        if (info.client_id == 0 || info.client_id == client.id)
            continue;  // the sender posts to its own
        wire::MessageBody copy = body;
        copy.hwnd = hwnd;
        wire::DeliverRecord deliver{static_cast<std::uint8_t>(wire::DeliverType::kPost), 0, std::move(copy)};
        Push(info.client_id, wire::EncodeFrame(wire::Kind::kDeliver, 0, deliver));
    }
}

std::uint32_t DeviceServer::TopLevelOf(std::uint32_t hwnd) {
    for (int depth = 0; depth < 64; ++depth) {
        Window* window = Find(hwnd);
        if (!window || !IsChildStyle(window->info.style))
            break;
        hwnd = window->info.parent;
    }
    return hwnd;
}

// The foreground moves to a top-level window, which comes to the front; both windows hear of it.
void DeviceServer::Activate(std::uint32_t hwnd) {
    Window* window = Find(hwnd);
    if (!window)
        return;
    if (hwnd != desktop_)
        PlaceInZOrder(*window, wire::kInsertTop);
    if (hwnd == foreground_)
        return;
    const auto previous = foreground_;
    foreground_ = hwnd;
    if (Find(previous))
        Notify(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), hwnd);
    Notify(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), Find(previous) ? previous : 0);
}

// The foreground window went away or was hidden: its owner takes over if it can, else the front-most visible
// top-level window, else the desktop.
void DeviceServer::ActivateNextAfterLosing(std::uint32_t lost, std::uint32_t owner) {
    std::uint32_t next = desktop_;
    if (Window* w = Find(owner); w && owner != lost && (w->info.style & WS_VISIBLE)) {
        next = TopLevelOf(owner);
    } else {
        for (const auto hwnd : top_level_) {
            if (hwnd != lost && (Find(hwnd)->info.style & WS_VISIBLE)) {
                next = hwnd;
                break;
            }
        }
    }
    Activate(next);  // the lost window hears of it if it still exists (hidden rather than destroyed)
}

void DeviceServer::Notify(std::uint32_t hwnd, std::uint32_t message, std::uint64_t wparam,
                          std::uint64_t lparam) {
    Window* window = Find(hwnd);
    if (!window || window->info.client_id == 0)
        return;
    wire::DeliverRecord deliver;
    deliver.type = static_cast<std::uint8_t>(wire::DeliverType::kNotify);
    deliver.body.hwnd = hwnd;
    deliver.body.message = message;
    deliver.body.wparam = wparam;
    deliver.body.lparam = lparam;
    Push(window->info.client_id, wire::EncodeFrame(wire::Kind::kDeliver, 0, deliver));
}

}  // namespace vsd::window
