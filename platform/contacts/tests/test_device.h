// A throw-away device with the contacts' libraries installed, for the contacts tests and benchmarks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/contacts/contact_database.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_device.h"

namespace vsd::testing {

// Creates the device in a new temporary folder and points this process at it; empty on failure.
inline std::filesystem::path MakeContactsDevice() {
    return MakeTempDevice("contacts");
}

// The device of one test program: made before the first test, removed after the last.
class ContactsDevice : public ::testing::Environment {
  public:
    void SetUp() override {
        root = MakeContactsDevice();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};

// Sets the device's major system version (5 and later: the object model; 4: the older branches).
inline bool SetSystemVersion(DWORD major) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG status = RegSetValueExW(key, u"OSVersionMajor", 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&major), sizeof major);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Removes every contact.
inline bool ClearContacts(ContactDatabase& db) {
    for (const CEOID id : db.RecordIds()) {
        if (!db.Remove(id, ChangeSource::kDevice))
            return false;
    }
    return true;
}

}  // namespace vsd::testing
