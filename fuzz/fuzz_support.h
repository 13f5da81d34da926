// What the fuzz targets share: one temporary device per fuzzing process (removed when it ends), and writing
// an input into a device file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/core/types.h"
#include "platform/fs/files.h"
#include "platform/testing/temp_device.h"

namespace vsd::fuzz {

inline const std::filesystem::path& Device() {
    static const std::filesystem::path root = [] {
        auto made = vsd::testing::MakeTempDevice("fuzz");
        if (made.empty())
            std::abort();
        static const std::filesystem::path removed = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return made;
    }();
    return root;
}

// A host folder of its own inside the device root (for what the recognizer reads by host path).
inline std::filesystem::path HostFolder(const char* name) {
    const auto folder = Device() / name;
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteDeviceFile(LPCWSTR path, const std::uint8_t* data, std::size_t size) {
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        std::abort();
    DWORD written = 0;
    if (size > 0 && !WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr))
        std::abort();
    CloseHandle(file);
}

}  // namespace vsd::fuzz
