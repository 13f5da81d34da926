/*
 * Starts host executables as child processes and keeps each one behind a kernel object that can be
 * waited on. CreateProcessW resolves the device path, splits the command line, builds the child's
 * environment and puts one ProcessObject behind both returned handles. Waiting, asking for the
 * exit code and terminating all go through Reap, which asks the host without blocking and stores
 * the result under a lock.
 */
#include "platform/shell/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/fs/device_path.h"
#include "platform/sync/sync.h"

extern char** environ;

namespace vsd {
namespace {

// A child process of this one. The exit status is collected once, by whichever caller sees the end first.
class ProcessObject : public KernelObject {
  public:
    // The descriptor becomes readable when the child ends, which is what Wait polls for. If the
    // host can't give one it is -1, and Wait falls back to short sleeps.
    explicit ProcessObject(pid_t pid)
        : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessObject() override {
        if (pidfd_ >= 0)
            close(pidfd_);
    }

    DWORD Wait(DWORD timeout_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Looked at before the deadline, so a timeout of 0 still reports a process that has
            // already ended.
            if (Reap())
                return WAIT_OBJECT_0;
            const auto now = std::chrono::steady_clock::now();
            if (timeout_ms != INFINITE && now >= deadline)
                return WAIT_TIMEOUT;
            // A slice is at most one second, after which Reap is asked again. The + 1 makes up for
            // rounding down to whole milliseconds: with 0.4 ms left the count is 0 and the slice
            // 1, where a slice of 0 would spin until the deadline.
            const int slice =
                timeout_ms == INFINITE
                    ? 1000
                    : static_cast<int>(std::min<long long>(
                          1000,
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            if (pidfd_ >= 0) {
                pollfd fd{pidfd_, POLLIN, 0};
                poll(&fd, 1, slice);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 10)));
            }
        }
    }

    // True once the process has ended; `exit_code` then holds its code.
    bool Reap(DWORD* exit_code = nullptr) {
        // The host gives a child's status to one waitpid call only. Under the lock a second caller
        // finds ended_ set and uses the stored code instead of asking again.
        std::lock_guard guard(lock_);
        if (!ended_) {
            int status = 0;
            // With WNOHANG the result is 0 while the child runs; neither branch below is then
            // taken and the next call asks again.
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                ended_ = true;
                // A child ended by a signal gets a code outside the 0 to 255 of normal exits:
                // SIGKILL (9) gives 0xC0000009.
                code_ = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                          : 0xC0000000u | static_cast<DWORD>(WTERMSIG(status));
            } else if (r < 0) {
                ended_ = true;  // reaped elsewhere; the code is unknown
                code_ = 0;
            }
        }
        if (ended_ && exit_code)
            *exit_code = code_;
        return ended_;
    }

    pid_t pid() const { return pid_; }

  private:
    const pid_t pid_;
    const int pidfd_;
    std::mutex lock_;
    bool ended_ = false;
    DWORD code_ = 0;
};

// Quotes switch grouping on and off anywhere in a word and are dropped, so `a"b c"d` is the one
// argument `ab cd`. `any` notes that an argument has begun: `""` gives an empty argument, while a
// run of blanks gives none. An unclosed quote groups up to the end of the line.
std::vector<std::string> SplitArguments(WStringView line) {
    std::vector<std::string> out;
    WString current;
    bool quoted = false, any = false;
    for (const WCHAR c : line) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any)
                out.push_back(ToUtf8(current));
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        out.push_back(ToUtf8(current));
    return out;
}

// The file type is tested as well as the access right, because a directory can have its execute
// bit set too.
bool IsHostProgram(const ResolvedPath& path) {
    if (!path.exists || !S_ISREG(path.info.st_mode))
        return false;
    return access(path.host_path.c_str(), X_OK) == 0;
}

}  // namespace
}  // namespace vsd

BOOL CreateProcessW(LPCWSTR application, LPCWSTR command_line, LPVOID, LPVOID, BOOL, DWORD, LPVOID, LPCWSTR,
                    LPVOID, LPPROCESS_INFORMATION process_information) {
    if (!application) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto resolved = vsd::ResolveDevicePath(application);
    if (!resolved)
        return FALSE;
    // A bare program name ("peghelp.exe") is one of \Windows, as on the phone.
    if (!resolved->exists && vsd::WStringView(application).find_first_of(u"\\/") == vsd::WStringView::npos) {
        resolved = vsd::ResolveDevicePath((u"\\Windows\\" + vsd::WString(application)).c_str());
        if (!resolved)
            return FALSE;
    }
    if (!resolved->exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!vsd::IsHostProgram(*resolved)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    // The child's argv[0] is the host path; its device path travels in VSD_PROGRAM.
    std::vector<std::string> args{resolved->host_path};
    if (command_line) {
        for (auto& a : vsd::SplitArguments(command_line))
            args.push_back(std::move(a));
    }
    // This process may itself carry the two variables, so its own entries are left out before the
    // new ones are added and the child finds one of each.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VSD_DEVICE=", 11) != 0 && std::strncmp(*e, "VSD_PROGRAM=", 12) != 0)
            env.emplace_back(*e);
    }
    env.push_back("VSD_DEVICE=" + vsd::DeviceRoot().string());
    env.push_back("VSD_PROGRAM=" + vsd::ToUtf8(resolved->device_path));
    // The pointers are taken only once args and env are complete: a growing vector moves its
    // strings, and pointers taken earlier could dangle.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so that value is converted and errno is not
    // read.
    if (const int error =
            posix_spawn(&pid, resolved->host_path.c_str(), nullptr, nullptr, argv.data(), envp.data());
        error != 0) {
        vsd::SetLastErrorFromErrno(error);
        return FALSE;
    }
    auto process = std::make_shared<vsd::ProcessObject>(pid);
    if (process_information) {
        process_information->hProcess = vsd::InsertHandle(process);
        process_information->hThread = vsd::InsertHandle(process);
        process_information->dwProcessId = static_cast<DWORD>(pid);
        process_information->dwThreadId = static_cast<DWORD>(pid);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exit_code) {
    const auto process = vsd::LookupHandleAs<vsd::ProcessObject>(handle);
    if (!process || !exit_code) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A process still running is a success with STILL_ACTIVE as its code; this call does not wait.
    if (!process->Reap(exit_code))
        *exit_code = STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exit_code) {
    const auto process = vsd::LookupHandleAs<vsd::ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    (void)exit_code;
    // Reap comes first so that a child already collected is not signalled, as the host may give
    // its pid to another process. The call does not wait for the end; a process killed here later
    // reports the code Reap derives from SIGKILL.
    if (!process->Reap())
        kill(process->pid(), SIGKILL);
    return TRUE;
}
