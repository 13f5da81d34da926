// Test support for tests that drive a device from outside: waiting for a condition, running a command line
// (the device tool, the recognizer tool) and writing registry values of the device this process uses.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "platform/registry/registry.h"

namespace vsd::testing {

// Polls `condition` every 10 ms for up to `seconds` of host time.
inline bool WaitFor(const std::function<bool()>& condition, double seconds = 20) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Runs a command line; its output, with "(failed)" after it when it failed. The output goes through a file,
// not a pipe: a program that the command starts may keep the output open after the command has ended.
inline std::string RunCommand(const std::string& line) {
    char name[] = "/tmp/vsd-command-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return "(failed)";
    ::close(fd);
    const int status = std::system((line + " >'" + name + "' 2>&1 </dev/null").c_str());
    std::ifstream in(name, std::ios::binary);
    std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::unlink(name);
    if (status != 0)
        output += "(failed)";
    return output;
}

// A REG_DWORD or REG_SZ value, creating the key when needed.
inline void SetRegistryNumber(HKEY root, const WCHAR* key, const WCHAR* name, DWORD value) {
    HKEY handle = nullptr;
    RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
}
inline void SetRegistryText(HKEY root, const WCHAR* key, const WCHAR* name, std::u16string_view value) {
    HKEY handle = nullptr;
    RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(handle);
}

}  // namespace vsd::testing
