// A throw-away device with the test server installed as \Windows\ComTest.dll and its classes registered, for
// the COM tests and benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "platform/com/tests/test_server.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_device.h"

namespace vsd::com::testing {

// {00000000-0000-0000-0000-0000000000AA}: registered to a library that is not there.
constexpr CLSID CLSID_Missing = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xAA}};
// {00000000-0000-0000-0000-0000000000BB}: registered to a library without DllGetClassObject.
constexpr CLSID CLSID_NoServer = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xBB}};
// {00000000-0000-0000-0000-0000000000CC}: not registered at all.
constexpr CLSID CLSID_Unregistered = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xCC}};

constexpr WCHAR kServerPath[] = u"\\Windows\\ComTest.dll";

inline bool Register(const CLSID& clsid, LPCWSTR library) {
    const WString name = u"CLSID\\" + FormatGuid(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(library),
                                       static_cast<DWORD>((wcslen16(library) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Creates the device in a new temporary folder and points this process at it; empty on failure.
inline std::filesystem::path InstallTestDevice(const std::filesystem::path& binary_dir) {
    const std::filesystem::path root = vsd::testing::MakeTempDevice("com");
    if (root.empty())
        return {};
    if (CreateRegistry() != ERROR_SUCCESS)
        return {};
    const auto windows = root / "fs" / "Windows";
    std::error_code ec;
    std::filesystem::copy_file(binary_dir / "tests" / "libcom_test_server.so", windows / "ComTest.dll", ec);
    if (ec)
        return {};
    std::filesystem::copy_file(binary_dir / "tests" / "libcom_test_no_server.so", windows / "NoServer.dll",
                               ec);
    if (ec)
        return {};
    const bool registered = Register(CLSID_TestCounter, kServerPath) &&
                            Register(CLSID_NotServed, kServerPath) &&
                            Register(CLSID_Missing, u"\\Windows\\Gone.dll") &&
                            Register(CLSID_NoServer, u"\\Windows\\NoServer.dll");
    return registered ? root : std::filesystem::path{};
}

}  // namespace vsd::com::testing
