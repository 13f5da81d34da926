// Fixture of the file system tests: each test runs on a freshly created device of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/conformance.h"

namespace vsd::testing {

// Gives each test a device in a temporary root and helpers to fill, read and configure it. SetUp
// points the process at that root before creating the device, and TearDown withdraws it while
// device_ still exists. The static helpers find the device through this process-wide root, so they
// work only between those two steps.
class FsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetDeviceRootForProcess(device_.root());
        std::string error;
        ASSERT_TRUE(CreateDevice(device_.root(), false, &error)) << error;
    }
    void TearDown() override { SetDeviceRootForProcess({}); }

    // The argument must be relative: joining an absolute path would discard the root in front of
    // it.
    std::filesystem::path HostPath(const std::string& relative) const {
        return device_.root() / "fs" / relative;
    }

    // Writes a whole device file through the device's own functions.
    static void WriteDeviceFile(LPCWSTR path, const std::string& bytes) {
        const HANDLE file =
            CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << ToUtf8(path) << " error " << GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
        ASSERT_TRUE(CloseHandle(file));
    }
    static std::string ReadDeviceFile(LPCWSTR path) {
        const HANDLE file =
            CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A failed open comes back as text, such as "<error 2>" for a missing file, so a
        // comparison in the test shows the cause.
        if (file == INVALID_HANDLE_VALUE)
            return "<error " + std::to_string(GetLastError()) + ">";
        std::string bytes;
        char buffer[4096];
        // A successful read of zero bytes marks the end. A failed read also ends the loop and
        // keeps what was read so far.
        for (DWORD got = 0; ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0;)
            bytes.append(buffer, got);
        CloseHandle(file);
        return bytes;
    }

    // Changes one of the device's settings (HKLM\System\Device).
    static void SetDeviceSetting(LPCWSTR name, DWORD number) {
        WriteDeviceSetting(name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    static void SetDeviceSetting(LPCWSTR name, const WString& text) {
        // The size counts bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
        WriteDeviceSetting(name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    static void WriteDeviceSetting(LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Only an expectation, so the key is still closed when setting the value fails.
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, data, size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // A second process of this device running the file system test helper.
    std::unique_ptr<ChildProcess> StartHelper(const std::string& program = std::string(VSD_BINARY_DIR) +
                                                                           "/tests/fs_test_helper") {
        // The child gets the same root as this process, so both work on one device. The caller
        // owns the child.
        return std::make_unique<ChildProcess>(program, device_.root());
    }

    TempDevice device_;
};

}  // namespace vsd::testing
