// window_test_peer as a child process of a device, with its standard input and output connected to the
// caller.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace vsd::window::testing {

inline constexpr int kLineTimeoutMs = 30000;  // only bounds a broken test; no result depends on it

// A child process of the device (VSD_DEVICE set to device) running window_test_peer with args.
class Peer {
  public:
    Peer(std::vector<std::string> args, const std::filesystem::path& device, const char* binary_dir,
         const char* program_name = "window_test_peer") {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string program = std::string(binary_dir) + "/tests/" + program_name;
        pid_ = vsd::testing::SpawnOnDevice(program, args, device, in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    Peer(const Peer&) = delete;
    ~Peer() {
        if (pid_ > 0)
            Kill();
        ::close(stdin_);
        ::close(stdout_);
    }
    std::string ReadLine() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, kLineTimeoutMs) <= 0)
                return "(no answer)";
            char chunk[256];
            const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0)
                return "(ended)";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    bool WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

}  // namespace vsd::window::testing
