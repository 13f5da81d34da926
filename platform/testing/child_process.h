// Test support: a second process of the device, driven line by line through its standard input and output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_device.h"

#include "platform/core/device.h"

extern char** environ;

namespace vsd::testing {

// Starts `program` with `arguments` on `device`: the environment is this process's with VSD_DEVICE set,
// `input` and `output` become its standard input and output. Nothing runs in the child before the program
// (posix_spawn), so a test with threads may start children at any time. -1 when it cannot start.
inline pid_t SpawnOnDevice(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& device, int input, int output) {
    std::vector<std::string> environment{"VSD_DEVICE=" + device.string()};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind("VSD_DEVICE=", 0) != 0)
            environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A second process of the device, driven line by line through its standard input and output.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::filesystem::path& device,
                 const std::vector<std::string>& arguments = {}) {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
            std::abort();
        pid_ = SpawnOnDevice(program, arguments, device, to_child[0], from_child[1]);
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
    // The child's standard output, for a caller that polls several children (read it with read(2) only).
    int output_fd() const { return fileno(output_); }
    // Kills the child with SIGKILL and reaps it.
    void Kill() {
        if (pid_ > 0)
            kill(pid_, SIGKILL);
        Reap();
    }
    // Waits for the child to end; its exit status, or 128 + the signal that ended it.
    int Reap() {
        reaped_ = true;
        if (pid_ <= 0)
            return 127;  // it never started
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
};

}  // namespace vsd::testing
