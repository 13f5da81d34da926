// Test support: fresh device roots in the host's temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/device.h"
#include "platform/device/device_setup.h"

namespace vsd::testing {

// A new, empty folder named vsd-TAG-XXXXXX; empty on failure.
inline std::filesystem::path MakeTempRoot(std::string_view tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("vsd-" + std::string(tag) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// Creates a device in a new temporary folder and points this process at it; empty (and `error` set) on
// failure.
inline std::filesystem::path MakeTempDevice(std::string_view tag, std::string* error = nullptr) {
    std::string message;
    const std::filesystem::path root = MakeTempRoot(tag);
    if (root.empty() || !CreateDevice(root, true, &message)) {
        if (error)
            *error = root.empty() ? "cannot make a temporary folder" : message;
        return {};
    }
    SetDeviceRootForProcess(root);
    return root;
}

}  // namespace vsd::testing
