// A throw-away device for the window tests of one test process, and the helpers that record what window
// procedures receive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::window::testing {

// Makes a fresh device directory and points this process at it (before any window call).
inline std::filesystem::path MakeTestDevice(const char* tag) {
    const std::filesystem::path root = vsd::testing::MakeTempRoot(tag);
    EXPECT_FALSE(root.empty());
    std::filesystem::create_directories(root / "fs");
    return root;
}

class DeviceEnvironment : public ::testing::Environment {
  public:
    explicit DeviceEnvironment(const char* tag) : tag_(tag) {}
    void SetUp() override {
        root_ = MakeTestDevice(tag_);
        SetDeviceRootForProcess(root_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);  // its server ends by itself once idle
    }
    const std::filesystem::path& root() const { return root_; }

  private:
    const char* tag_;
    std::filesystem::path root_;
};

// One received message as a test compares it.
struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Received&) const = default;
};

inline void PrintTo(const Received& r, std::ostream* os) {
    *os << "{hwnd " << r.hwnd << ", msg 0x" << std::hex << r.message << std::dec << ", w " << r.wparam
        << ", l " << r.lparam << "}";
}

// What the recording procedures of a test saw, in order, from any thread.
class Recorder {
  public:
    // Painting and sizing messages are left out: the screen tests follow those on their own.
    void Add(const Received& r) {
        switch (r.message) {
            case 0x000F:  // WM_PAINT
            case 0x0014:  // WM_ERASEBKGND
            case 0x0085:  // WM_NCPAINT
            case 0x0005:  // WM_SIZE
            case 0x0003:  // WM_MOVE
            case 0x0047:  // WM_WINDOWPOSCHANGED
                return;
            default:
                break;
        }
        std::lock_guard guard(lock_);
        log_.push_back(r);
    }
    std::vector<Received> Take() {
        std::lock_guard guard(lock_);
        auto result = std::move(log_);
        log_.clear();
        return result;
    }

  private:
    std::mutex lock_;
    std::vector<Received> log_;
};

}  // namespace vsd::window::testing
