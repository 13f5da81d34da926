// Fixture of the registry tests: a fresh device per test, and small helpers to write and read values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/handles.h"
#include "platform/registry/registry.h"
#include "platform/sync/tests/sync_fixture.h"

namespace vsd::testing {

// Registry functions leave the last error alone; every test call runs with this in it.
inline constexpr DWORD kUntouched = 0xC0FFEE;

// Every test starts with kUntouched as its last error and must still have it at the end, so a test
// body that makes any other call which sets the last error has to put it back. Handles gained
// through Create and Open are gathered in opened_, and TearDown closes them.
class RegistryTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        SetLastError(kUntouched);
    }
    void TearDown() override {
        // Checked before the closing loop, so the verdict covers the test body and not the
        // cleanup.
        EXPECT_EQ(GetLastError(), kUntouched) << "a registry call changed the last error";
        for (HKEY key : opened_)
            RegCloseKey(key);
        DeviceTest::TearDown();
    }

    HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
                  ERROR_SUCCESS);
        opened_.push_back(key);
        return key;
    }
    // Hands the error back instead of checking it, so tests can expect failures; only a handle
    // that was really opened is kept for closing.
    LONG Open(HKEY root, const char16_t* path, HKEY* key) {
        const LONG error = RegOpenKeyExW(root, path, 0, KEY_READ, key);
        if (error == ERROR_SUCCESS)
            opened_.push_back(*key);
        return error;
    }
    static LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // The size counts one character beyond the view, so text must be followed by a terminator in
    // memory, as a literal is: u"3000" is sent as (4 + 1) * 2 = 10 bytes.
    static LONG SetText(HKEY key, const char16_t* name, std::u16string_view text, DWORD type = REG_SZ) {
        return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }
    static std::vector<BYTE> Bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const BYTE*>(data);
        return std::vector<BYTE>(p, p + size);
    }

    std::vector<HKEY> opened_;
};

}  // namespace vsd::testing
