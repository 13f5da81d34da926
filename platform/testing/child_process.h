// Test support: a second process of the device, driven line by line through its standard input and output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_device.h"

#include "platform/core/device.h"

namespace vsd::testing {

// A fresh device root for one test, removed afterwards.
class TempDevice {
  public:
    TempDevice() { root_ = MakeTempRoot("test"); }
    ~TempDevice() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

// A fresh device that this process uses for as long as the object lives.
class ScopedTempDevice : public TempDevice {
  public:
    ScopedTempDevice() { SetDeviceRootForProcess(root()); }
    ~ScopedTempDevice() { SetDeviceRootForProcess({}); }
};

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::filesystem::path& device,
                 const std::vector<std::string>& arguments = {}) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            setenv("VSD_DEVICE", device.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        input_ = fdopen(to_child[1], "w");
        output_ = fdopen(from_child[0], "r");
    }
    ~ChildProcess() {
        if (input_)
            fclose(input_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_)
            fclose(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends one command without waiting for its answer.
    void Send(const std::string& command) {
        fputs((command + "\n").c_str(), input_);
        fflush(input_);
    }
    // The next answer line; empty when the child has gone.
    std::string ReadLine() {
        std::string line;
        for (int c; (c = fgetc(output_)) != EOF && c != '\n';)
            line += static_cast<char>(c);
        return line;
    }
    std::string Call(const std::string& command) {
        Send(command);
        return ReadLine();
    }
    // Closes the child's input, so that it ends on its own, and reaps it.
    int Finish() {
        fclose(input_);
        input_ = nullptr;
        return Reap();
    }
    // Kills the child with SIGKILL and reaps it.
    void Kill() {
        kill(pid_, SIGKILL);
        Reap();
    }
    // Waits for the child to end; its exit status, or 128 + the signal that ended it.
    int Reap() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
};

}  // namespace vsd::testing
