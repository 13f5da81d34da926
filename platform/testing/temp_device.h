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

// A fresh (empty) device root for one test, removed afterwards.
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

// A fresh device root that this process uses for as long as the object lives.
class ScopedTempDevice : public TempDevice {
  public:
    ScopedTempDevice() { SetDeviceRootForProcess(root()); }
    ~ScopedTempDevice() { SetDeviceRootForProcess({}); }
};

// A device created in a new temporary folder (MakeTempDevice) that this process uses for as long as the
// object lives, removed afterwards; an empty root and `error()` when it could not be made.
class CreatedTempDevice {
  public:
    explicit CreatedTempDevice(std::string_view tag) { root_ = MakeTempDevice(tag, &error_); }
    ~CreatedTempDevice() {
        SetDeviceRootForProcess({});
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }
    CreatedTempDevice(const CreatedTempDevice&) = delete;
    CreatedTempDevice& operator=(const CreatedTempDevice&) = delete;
    const std::filesystem::path& root() const { return root_; }
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path root_;
    std::string error_;
};

}  // namespace vsd::testing
