// The service host of the device, installed as \Windows\services.exe.
//
//   services.exe               the host: loads every registered service, answers start and stop requests
//                              (WM_COPYDATA "start\tNAME" / "stop\tNAME" to its window) until it is killed or
//                              told "shutdown\t*" (every service stopped first); its pid is in host.pid
//   services.exe --run NAME FD one service's process, started by the host: loads the library, calls
//                              xxx_Init, writes a byte to FD, and calls xxx_Deinit when asked to stop
//                              (SIGTERM)
//
// A service runs in a process of its own so that one that crashes ends only that process: the host sees the
// child end and records why, and goes on.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/fs/modules.h"
#include "platform/services/services.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;
using vsd::WString;

fs::path RunDir() {
    return vsd::DeviceRunDir() / "services";
}

// Writes a temporary file and renames it over the old one, so that a reader gets either the
// previous line or the new one, never half of it. The inner block closes the stream, and so
// flushes it, before the rename.
void WriteState(const std::string& name, const std::string& line) {
    std::error_code ec;
    fs::create_directories(RunDir(), ec);
    const fs::path temp = RunDir() / (name + ".state.new");
    {
        std::ofstream out(temp, std::ios::trunc);
        out << line << '\n';
    }
    fs::rename(temp, RunDir() / (name + ".state"), ec);
}

// --- one service's process -------------------------------------------------------------------------------

using InitFunction = DWORD (*)(DWORD);
using DeinitFunction = BOOL (*)(DWORD);
using IoControlFunction = BOOL (*)(DWORD, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD*);

// Each early return is an exit code that DescribeExit in the host turns into words.
int RunService(const std::string& name, int ready_fd, pid_t host) {
    // The kernel now kills this process when its parent ends. On Linux that means the thread that
    // forked it, so Host::Start must be called from a thread that lives as long as the host.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above took effect, and then no signal would come;
    // a changed parent pid shows that case.
    if (getppid() != host)
        return 3;  // the host ended before this process was ready
    // Blocked before the library is loaded, so that threads it starts inherit the mask and do not
    // take the signal. A stop request during xxx_Init stays pending until sigwait below picks it
    // up.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::error_code ec;
    fs::create_directories(RunDir(), ec);
    // The lock belongs to the open descriptor, so the kernel drops it even after a crash and no
    // stale lock is left. Close-on-exec keeps it from programs the service may start.
    const int lock = open((RunDir() / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0)
        return 4;  // it runs already
    const auto service = vsd::FindRegisteredService(vsd::FromUtf8(name));
    if (!service)
        return 5;
    // A bare file name is looked for in \Windows: "a.dll" becomes "\Windows\a.dll".
    const WString path =
        service->dll.find(u'\\') == WString::npos ? u"\\Windows\\" + service->dll : service->dll;
    HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr)
        return 6;
    const std::string prefix = vsd::ToUtf8(service->prefix);
    auto init = reinterpret_cast<InitFunction>(GetProcAddress(library, (prefix + "_Init").c_str()));
    auto deinit = reinterpret_cast<DeinitFunction>(GetProcAddress(library, (prefix + "_Deinit").c_str()));
    // This export may be missing; then the status word stays 0. The other two are required.
    auto io_control =
        reinterpret_cast<IoControlFunction>(GetProcAddress(library, (prefix + "_IOControl").c_str()));
    if (init == nullptr || deinit == nullptr)
        return 7;
    // A context of 0 means that xxx_Init failed. Any other value is passed back to xxx_IOControl
    // and xxx_Deinit.
    const DWORD context = init(service->context);
    if (context == 0)
        return 2;
    // The status word, asked the way the host asks it: on the context xxx_Init gave.
    DWORD status = 0, returned = 0;
    if (io_control != nullptr)
        io_control(context, IOCTL_SERVICE_STATUS, nullptr, 0, reinterpret_cast<BYTE*>(&status), sizeof status,
                   &returned);
    char line[64];
    std::snprintf(line, sizeof line, "running %ld %08X", static_cast<long>(getpid()),
                  static_cast<unsigned>(status));
    // Written before the ready byte, so that the state already says "running" when Start in the
    // host returns.
    WriteState(name, line);
    const char byte = 1;
    (void)!write(ready_fd, &byte, 1);
    close(ready_fd);

    int signal = 0;
    // Returns at once if a stop signal was already pending.
    sigwait(&stop, &signal);
    const BOOL ended = deinit(context);
    if (service->keep != 0 || ended != FALSE)
        FreeLibrary(library);
    // Removed while the lock is still held: after the unlock a new process of this service could
    // have written its own state, and this would delete it.
    fs::remove(RunDir() / (name + ".state"), ec);
    close(lock);
    return ended != FALSE ? 0 : 8;
}

// --- the host --------------------------------------------------------------------------------------------

std::string DescribeExit(int status) {
    if (WIFSIGNALED(status))
        return "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    // The numbers are the exit codes of RunService, and a changed code there needs its text
    // changed here. Codes without a text, such as 3, 8 and the 127 of a failed exec, are shown as
    // numbers.
    switch (WEXITSTATUS(status)) {
        case 2:
            return "xxx_Init failed";
        case 4:
            return "already running";
        case 5:
            return "not registered";
        case 6:
            return "library not found";
        case 7:
            return "library without xxx_Init and xxx_Deinit";
        default:
            return "ended (code " + std::to_string(WEXITSTATUS(status)) + ")";
    }
}

// Starts and stops service processes and keeps track of them. Start adds a child to children_, and
// Reap, on a thread of its own, takes it out once it has ended and wakes whoever waits in Start or
// Stop. Both calls block their caller meanwhile.
class Host {
  public:
    DWORD Start(const std::string& name) {
        if (vsd::ReadServiceState(vsd::FromUtf8(name)).kind == vsd::ServiceState::kRunning)
            return ERROR_SUCCESS;
        if (!vsd::FindRegisteredService(vsd::FromUtf8(name)))
            return ERROR_SERVICE_DOES_NOT_EXIST;
        // Both ends close on exec, so services started later do not inherit them. The child clears
        // the flag on the write end alone, as the program it turns into has to write there.
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        // Taken before the fork, so the child can compare it with its parent and notice that the
        // host is gone.
        const pid_t host = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            fcntl(ready[1], F_SETFD, 0);
            const std::string fd = std::to_string(ready[1]), parent = std::to_string(host);
            const char* argv[] = {"services.exe", "--run", name.c_str(), fd.c_str(), parent.c_str(), nullptr};
            execv("/proc/self/exe", const_cast<char* const*>(argv));
            _exit(127);
        }
        // With the parent's copy closed, the child holds the last write end. If the child dies,
        // the read below sees the end of the pipe at once instead of waiting out the 20 seconds.
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        {
            std::lock_guard guard(lock_);
            children_[pid] = name;
        }
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        // poll also answers 1 when the pipe was closed, so only a byte really read counts as
        // started.
        const bool started = poll(&wait, 1, 20000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (started)
            return ERROR_SUCCESS;
        // It ended (or hangs in xxx_Init): the reaper records why.
        std::unique_lock guard(lock_);
        // Waiting lets go of lock_, which Reap needs to remove the child. A child that hangs in
        // xxx_Init is killed after 20 + 5 seconds.
        if (!ended_.wait_for(guard, std::chrono::seconds(5), [&] { return !children_.contains(pid); })) {
            kill(pid, SIGKILL);
        }
        return ERROR_DLL_INIT_FAILED;
    }

    DWORD Stop(const std::string& name) {
        pid_t pid = 0;
        {
            std::lock_guard guard(lock_);
            for (const auto& [child, child_name] : children_) {
                if (child_name == name)
                    pid = child;
            }
        }
        if (pid == 0)
            return ERROR_SERVICE_NOT_ACTIVE;
        // Ends the sigwait in RunService, which then calls xxx_Deinit. A service that takes longer
        // than 20 seconds is killed, and its state then reads "failed crashed (signal 9)".
        kill(pid, SIGTERM);
        std::unique_lock guard(lock_);
        if (!ended_.wait_for(guard, std::chrono::seconds(20), [&] { return !children_.contains(pid); })) {
            kill(pid, SIGKILL);
            ended_.wait_for(guard, std::chrono::seconds(5), [&] { return !children_.contains(pid); });
        }
        return ERROR_SUCCESS;
    }

    void StopAll() {
        // The names are copied first because Stop takes lock_ itself, which a std::mutex does not
        // allow twice in one thread, and because Reap changes the map while services end.
        std::vector<std::string> names;
        {
            std::lock_guard guard(lock_);
            for (const auto& [pid, name] : children_)
                names.push_back(name);
        }
        for (const auto& name : names)
            Stop(name);
    }

    void Reap() {
        for (;;) {
            int status = 0;
            // Waits for any child of this process, so other code in the host cannot wait for a
            // child of its own.
            const pid_t pid = waitpid(-1, &status, 0);
            if (pid < 0) {
                // Without children waitpid returns at once, so the loop pauses to avoid spinning
                // until the next Start.
                if (errno == ECHILD) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                continue;
            }
            std::lock_guard guard(lock_);
            const auto it = children_.find(pid);
            if (it == children_.end())
                continue;
            // A service that ended with code 0 has removed its state file itself. Otherwise the
            // failure replaces the old "running" line, and this happens before the waiters wake,
            // so they find it written.
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                WriteState(it->second, "failed " + DescribeExit(status));
            children_.erase(it);
            ended_.notify_all();
        }
    }

  private:
    std::mutex lock_;
    std::condition_variable ended_;
    // Service names by process id, from the fork until Reap has collected the process; used under
    // lock_.
    std::map<pid_t, std::string> children_;
};

Host* g_host = nullptr;

// Answers a request with a Windows error code as the message result, 0 for success. It runs on the
// message loop's thread, so a slow start or stop holds up the requests behind it.
LRESULT HostProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_COPYDATA)
        return DefWindowProcW(window, msg, wparam, lparam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data == nullptr || data->dwData != 1 || data->lpData == nullptr || data->cbData < sizeof(WCHAR))
        return ERROR_INVALID_PARAMETER;
    const auto* chars = static_cast<const WCHAR*>(data->lpData);
    size_t length = 0;
    // The text need not be terminated: the count in cbData, which is in bytes, bounds the search.
    while (length < data->cbData / sizeof(WCHAR) && chars[length] != 0)
        ++length;
    const WString text(chars, length);
    const auto tab = text.find(u'\t');
    if (tab == WString::npos)
        return ERROR_INVALID_PARAMETER;
    const std::string command = vsd::ToUtf8(text.substr(0, tab)), name = vsd::ToUtf8(text.substr(tab + 1));
    // The name becomes part of file names in the run directory, so it must not lead out of it. An
    // empty one is refused for every command, which is why shutdown is sent with a "*".
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    if (command == "start")
        return g_host->Start(name);
    if (command == "stop")
        return g_host->Stop(name);
    if (command == "shutdown") {
        g_host->StopAll();
        // Makes GetMessageW return 0, which ends the loop in RunHost.
        PostQuitMessage(0);
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_PARAMETER;
}

int RunHost() {
    if (!vsd::DeviceExists()) {
        std::cerr << "services.exe: no device at " << vsd::DeviceRoot().string() << '\n';
        return 1;
    }
    std::error_code ec;
    fs::create_directories(RunDir(), ec);
    // Held until the process ends. Close-on-exec matters here: a service that inherited the
    // descriptor would keep the lock after the host had died.
    const int lock = open((RunDir() / "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0)
        return 0;  // a host runs already
    {
        // Written after the lock is won, so a second host does not overwrite the pid of the first.
        std::ofstream pid(RunDir() / "host.pid", std::ios::trunc);
        pid << getpid() << '\n';
    }
    // Whoever started the host may wait for its output to end: it writes to its log instead.
    const int log = open((RunDir() / "host.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0 && none >= 0) {
        // Copies made by dup2 do not close on exec, so the services write to this log as well.
        dup2(none, 0);
        dup2(log, 1);
        dup2(log, 2);
    }
    // Static because the detached reaper thread goes on using it after this function returns.
    static Host host;
    g_host = &host;
    // Runs before the first Start, which relies on it to notice a service that failed.
    std::thread([] { g_host->Reap(); }).detach();

    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = vsd::kServiceHostClass;
    if (RegisterClassW(&wc) == 0)
        return 1;
    // The services first, so that whoever finds the window finds them started.
    for (const auto& service : vsd::ListRegisteredServices())
        host.Start(vsd::ToUtf8(service.name));
    // The window has no size and is not shown; it is there to receive messages.
    HWND window =
        CreateWindowExW(0, vsd::kServiceHostClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return 1;
    MSG msg{};
    // Ends on 0 (quit) and also on -1 (an error).
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Five arguments, because Start also passes the host's pid: services.exe --run NAME 5 1234.
    // Anything else starts the host.
    if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
        return RunService(argv[2], std::atoi(argv[3]), static_cast<pid_t>(std::atol(argv[4])));
    return RunHost();
}
