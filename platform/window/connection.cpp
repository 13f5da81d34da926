/*
 * Connects a process to its device's window server over a local socket and starts the server when
 * none answers. Get makes the shared connection once: Greet tries the socket, StartServer launches
 * the program and waits for its ready byte, and Greet tries again. From then on a detached reader
 * thread takes in the frames, matching replies to pending_ by request id and passing deliveries to
 * the installed handler. Callers write from their own threads. When the socket ends, the reader
 * fails the requests still pending, and later ones fail on submission.
 */
#include "platform/window/connection.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/window/socket.h"

extern char** environ;

namespace vsd::window {
namespace {

// Limits each wait for more bytes of the greeting, not the greeting as a whole.
constexpr int kHelloTimeoutMs = 5000;
constexpr int kStartTimeoutMs = 10000;
constexpr int kStartAttempts = 3;

// Guards both pointers below. Get holds it through the whole connect and start, so other threads
// making their first call wait for that result.
std::mutex g_connect_lock;
// The process's connection; it outlives its server, whose loss only makes every later call fail.
std::shared_ptr<ServerConnection>* g_connection = nullptr;
ServerConnection::DeliverHandler* g_deliver = nullptr;

// True also when the peer has hung up, so the caller must still read and handle end of file. A
// timeout and a poll error both give false. A signal restarts the wait with the full timeout.
bool WaitReadable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Connects and greets; the socket and the server's answer, or -1.
int Greet(const std::filesystem::path& run_dir, wire::HelloAnswer& answer) {
    const int fd = wire::ConnectTo(run_dir / wire::kSocketFile);
    if (fd < 0)
        return -1;
    wire::HelloRequest hello;
    const auto frame = wire::EncodeFrame(wire::Kind::kHello, 1, hello);
    wire::FrameAssembler input;
    if (wire::WriteAll(fd, frame.data(), frame.size())) {
        std::uint8_t buffer[256];
        // The answer may arrive in pieces; the assembler collects them until Next has a whole
        // frame. Silence, end of file, a damaged stream or a refusal leads to the close below.
        while (WaitReadable(fd, kHelloTimeoutMs)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            input.Append(buffer, static_cast<std::size_t>(n));
            if (auto reply = input.Next()) {
                wire::Reader reader(reply->payload.data(), reply->payload.size());
                // Starts as a failure, so only a status of 0 really read from the reply can pass.
                std::uint32_t status = 1;
                reader(status);
                if (reply->kind == wire::Kind::kReply && reader.ok() && status == 0) {
                    // The payload is the 4-byte status followed by the record: of 12 bytes, 8
                    // belong to the answer.
                    const std::size_t rest = reply->payload.size() - 4;
                    if (wire::DecodeRecord(reply->payload.data() + 4, rest, answer))
                        return fd;
                }
                break;
            }
            if (input.bad())
                break;
        }
    }
    ::close(fd);
    return -1;
}

// The server program: VSD_DEVICED, else beside this library or the running program, or in their ../bin.
std::filesystem::path FindServerProgram() {
    // The variable wins outright: its path is returned without a check that the file exists or can
    // run.
    if (const char* env = std::getenv("VSD_DEVICED"); env && *env)
        return env;
    std::vector<std::filesystem::path> folders;
    Dl_info info{};
    // Looking up this function's own address gives the file it was loaded from, which is the
    // library when the code sits in one.
    if (::dladdr(reinterpret_cast<void*>(&FindServerProgram), &info) && info.dli_fname) {
        folders.push_back(std::filesystem::absolute(info.dli_fname).parent_path());
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        folders.push_back(self.parent_path());
    for (const auto& folder : folders) {
        // For a library in /opt/x/lib this tries /opt/x/lib/vsd-deviced, then
        // /opt/x/bin/vsd-deviced. The library's folder comes before the running program's.
        for (const auto& candidate : {folder / "vsd-deviced", folder.parent_path() / "bin" / "vsd-deviced"}) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return {};
}

// Starts a server for the device and waits until it listens (or has failed).
bool StartServer() {
    const auto program = FindServerProgram();
    if (program.empty())
        return false;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    // The write end goes to fd 3 of the server; keep it off 3 here so the dup clears close-on-exec.
    const int write_end = ::fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(pipe_fds[1]);
    if (write_end < 0) {
        ::close(pipe_fds[0]);
        return false;
    }
    // argv points into these two strings, so they must live until posix_spawn returns.
    const std::string program_text = program.string();
    const std::string root = DeviceRoot().string();
    const char* argv[] = {program_text.c_str(), "--device", root.c_str(), "--detach",
                          "--ready-fd",         "3",        nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end, 3);
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    // With the parent's write end closed, a server that dies without reporting makes the read
    // below see end of file instead of waiting out the timeout.
    bool ready = false;
    if (rc == 0) {
        int status = 0;
        // Reaps the process just spawned. This wait has no time limit, so it relies on the program
        // exiting by itself when run with --detach; whether the server is up is told by the pipe,
        // not by the exit status.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        char byte = 0;
        // Only the byte '1' means listening; another byte, end of file or a timeout counts as a
        // failed start.
        if (WaitReadable(pipe_fds[0], kStartTimeoutMs) && ::read(pipe_fds[0], &byte, 1) == 1)
            ready = byte == '1';
    }
    ::close(pipe_fds[0]);
    return ready;
}

}  // namespace

ServerConnection* ServerConnection::Get() {
    std::lock_guard guard(g_connect_lock);
    // Only success is remembered. After a failure the pointer stays null and the next call tries
    // everything again.
    if (g_connection)
        return g_connection->get();
    const auto run_dir = DeviceRunDir();
    std::error_code ec;
    std::filesystem::create_directories(run_dir, ec);
    wire::HelloAnswer answer;
    int fd = -1;
    // Two programs starting at once get one server: the start lock orders them, and the second one finds
    // the first one's server when it gets the lock.
    for (int attempt = 0; attempt < kStartAttempts && fd < 0; ++attempt) {
        // Tried before taking the lock, so a process that finds a running server never waits for
        // others that are starting one.
        fd = Greet(run_dir, answer);
        if (fd >= 0)
            break;
        wire::FileLock start_lock;
        // Without the lock, two processes could each start a server, so failing to get it ends the
        // attempts.
        if (!start_lock.Lock(run_dir / wire::kStartLockFile, true))
            break;
        fd = Greet(run_dir, answer);
        if (fd >= 0)
            break;
        if (StartServer())
            fd = Greet(run_dir, answer);
    }
    if (fd < 0) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return nullptr;
    }
    // The object must already belong to a shared_ptr here, because StartReader calls
    // shared_from_this. The constructor is private, which rules out make_shared.
    std::shared_ptr<ServerConnection> connection(new ServerConnection(fd, answer.desktop));
    connection->StartReader();
    g_connection = new std::shared_ptr<ServerConnection>(std::move(connection));  // never freed
    return g_connection->get();
}

void ServerConnection::SetDeliverHandler(DeliverHandler handler) {
    std::lock_guard guard(g_connect_lock);
    delete g_deliver;
    g_deliver = new DeliverHandler(std::move(handler));
}

// Makes a new connection on each call and leaves the process's shared one alone.
std::shared_ptr<ServerConnection> ServerConnection::ConnectToRunning() {
    wire::HelloAnswer answer;
    const int fd = Greet(DeviceRunDir(), answer);
    if (fd < 0)
        return nullptr;
    std::shared_ptr<ServerConnection> connection(new ServerConnection(fd, answer.desktop));
    connection->StartReader();
    return connection;
}

void ServerConnection::StartReader() {
    // The thread's own reference keeps the connection alive until ReaderLoop returns, even after
    // the caller drops its pointer.
    std::thread([self = shared_from_this()] { self->ReaderLoop(); }).detach();
}

bool ServerConnection::Write(const std::vector<std::uint8_t>& frame, int pass_fd) {
    // Keeps frames from different threads from mixing. It is separate from lock_ so that a writer
    // blocked on a full socket does not stop the reader from finding handlers.
    std::lock_guard guard(write_lock_);
    if (pass_fd < 0)
        return wire::WriteAll(fd_, frame.data(), frame.size());
    return wire::WritePassing(fd_, frame.data(), frame.size(), pass_fd);
}

// Ends a request whose frame could not be written. Whoever removes the handler from pending_ calls
// it, so if the reader got there first, nothing is left to do and the handler runs only once.
void ServerConnection::Fail(std::uint32_t request_id) {
    ReplyHandler handler;
    {
        std::lock_guard guard(lock_);
        const auto it = pending_.find(request_id);
        if (it == pending_.end())
            return;
        handler = std::move(it->second);
        pending_.erase(it);
    }
    handler(ERROR_BROKEN_PIPE, nullptr, 0);
}

void ServerConnection::ReaderLoop() {
    const int fd = fd_;
    wire::FrameAssembler input;
    std::uint8_t buffer[16384];
    bool good = true;
    while (good) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        input.Append(buffer, static_cast<std::size_t>(n));
        while (auto frame = input.Next()) {
            if (frame->kind == wire::Kind::kReply) {
                wire::Reader reader(frame->payload.data(), frame->payload.size());
                std::uint32_t status = 0;
                reader(status);
                if (!reader.ok()) {
                    good = false;
                    break;
                }
                ReplyHandler handler;
                {
                    std::lock_guard guard(lock_);
                    const auto it = pending_.find(frame->request_id);
                    if (it == pending_.end())
                        continue;
                    // Taken out under the lock but called after it is released, because a handler
                    // may submit another request, which needs the same lock.
                    handler = std::move(it->second);
                    pending_.erase(it);
                }
                // Skips the 4-byte status. The data belongs to the frame and is gone after this
                // round, so a handler must decode or copy it now. It must not wait for another
                // answer either: this thread is the one that would read it.
                handler(status, frame->payload.data() + 4, frame->payload.size() - 4);
            } else if (frame->kind == wire::Kind::kDeliver) {
                wire::DeliverRecord deliver;
                if (!wire::DecodeRecord(frame->payload.data(), frame->payload.size(), deliver)) {
                    good = false;
                    break;
                }
                DeliverHandler* handler;
                {
                    std::lock_guard guard(g_connect_lock);
                    handler = g_deliver;
                }
                // Called without the lock, since a handler that used Get would otherwise block on
                // it.
                if (handler)
                    (*handler)(deliver);
            }
        }
        if (input.bad())
            break;
    }
    // The server is gone: every caller still waiting learns it now, later callers at once.
    std::map<std::uint32_t, ReplyHandler> pending;
    {
        // SubmitFrame checks broken_ and adds to pending_ under this same lock, so a request is
        // either in the map swapped out here or refused at once; none is left waiting.
        std::lock_guard guard(lock_);
        broken_ = true;
        pending.swap(pending_);
    }
    for (auto& [id, handler] : pending)
        handler(ERROR_BROKEN_PIPE, nullptr, 0);
    ::close(fd);
}

}  // namespace vsd::window
