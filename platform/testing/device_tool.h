// Test support: the device tool (vsd-device of the build) run on a device as a person runs it, for the
// phone's input (tap, hold, key) and screenshots.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/picture.h"

namespace vsd::testing {

// Runs `vsd-device ARGS...` on the device (its output thrown away) and answers its exit status, -1 when it
// could not run.
inline int RunDeviceTool(const std::filesystem::path& device, std::vector<std::string> args) {
    const std::string program = std::string(VSD_BINARY_DIR) + "/bin/vsd-device";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text{"VSD_DEVICE=" + device.string()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VSD_DEVICE=", 11) != 0)
            env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The composed screen, or one top-level window of it (by class or title), as the device tool shoots it.
inline gdi::Pixels ScreenShot(const std::filesystem::path& device, const std::string& window = "") {
    const std::filesystem::path file = device / "shot.png";
    std::vector<std::string> args{"screen", "shot", file.string()};
    if (!window.empty())
        args.insert(args.end(), {"--window", window});
    EXPECT_EQ(RunDeviceTool(device, args), 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    gdi::Pixels pixels;
    EXPECT_EQ(gdi::DecodePicture(png.data(), png.size(), pixels), gdi::PictureError::kNone);
    return pixels;
}

// A tap (or a tap-and-hold) of the stylus at a screen point.
inline void Tap(const std::filesystem::path& device, int x, int y, bool hold = false) {
    EXPECT_EQ(RunDeviceTool(device, {hold ? "hold" : "tap", std::to_string(x), std::to_string(y)}), 0);
}

}  // namespace vsd::testing
