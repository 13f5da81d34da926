/*
 * Answers questions about the device from the registry and the system parameters: speech settings
 * as numbers, the platform type and whether the device is locked. Nothing is kept between calls,
 * so each answer reflects the settings at that moment. A missing key or value is not reported as
 * an error but becomes false or the caller's fallback.
 */
#include "common/device_state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/unique_handle.h"
#include "platform/core/text.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

// Reads a 32-bit value of at least 4 bytes; false when the key or the value is missing or shorter.
bool ReadFlag(HKEY root, LPCWSTR key_name, LPCWSTR value_name, DWORD* value) {
    RegistryKey key;
    if (RegOpenKeyExW(root, key_name, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    BYTE data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    // The type is not checked; the first four bytes count. A value longer than the 64-byte buffer
    // makes the query fail.
    const bool ok =
        RegQueryValueExW(key.get(), value_name, nullptr, &type, data, &size) == ERROR_SUCCESS && size >= 4;
    if (ok) {
        std::memcpy(value, data, sizeof *value);
    }
    return ok;
}

}  // namespace

bool ReadSpeechSigned(const WCHAR* name, long long* value) {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS)
        return false;
    BYTE buffer[128] = {};
    // One character less than the zeroed buffer is offered, so text stored without a terminator
    // still ends inside it.
    DWORD type = REG_NONE, size = sizeof buffer - sizeof(WCHAR);
    const bool read = RegQueryValueExW(key.get(), name, nullptr, &type, buffer, &size) == ERROR_SUCCESS;
    if (!read)
        return false;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        // Read as signed, so a stored 0xFFFFFFFF becomes -1.
        int32_t number = 0;
        std::memcpy(&number, buffer, sizeof number);
        *value = number;
        return true;
    }
    if (type == REG_SZ) {
        const std::string text = ToUtf8(reinterpret_cast<const WCHAR*>(buffer));
        char* end = nullptr;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        // Nothing was converted, as with "abc" or an empty text; "12abc" is accepted as 12.
        if (end == text.c_str())
            return false;
        *value = number;
        return true;
    }
    return false;
}

// A negative setting wraps: -1 comes back as 0xFFFFFFFF.
DWORD ReadSpeechNumber(const WCHAR* name, DWORD fallback) {
    long long value = 0;
    return ReadSpeechSigned(name, &value) ? static_cast<DWORD>(value) : fallback;
}

bool IsPocketPcPlatform() {
    WCHAR platform[50] = {};
    return SystemParametersInfoW(SPI_GETPLATFORMTYPE, 100, platform, 0) &&
           WStringView(platform).find(u"PocketPC") != WStringView::npos;
}

bool IsDeviceLocked(bool pocket_pc) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed version query counts as an older system.
    const bool newer = GetVersionExW(&version) && version.dwMajorVersion > 4;
    DWORD value = 0;
    const bool read = pocket_pc || newer ? ReadFlag(HKEY_LOCAL_MACHINE, u"System\\State", u"Lock", &value)
                                         : ReadFlag(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"L", &value);
    // A lock value that cannot be read means not locked.
    return read && value != 0;
}

}  // namespace vsd
