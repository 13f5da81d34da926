#include "service/service_settings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/text.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

constexpr DWORD kDefaultDelayMs = 30000;
constexpr DWORD kLongestDelayMs = 60000;

std::atomic<DWORD> g_delay{kDefaultDelayMs};

// The value as a signed number, when it is one.
bool ReadSigned(const WCHAR* name, long long* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    BYTE buffer[128] = {};
    DWORD type = REG_NONE, size = sizeof buffer - sizeof(WCHAR);
    const bool read = RegQueryValueExW(key, name, nullptr, &type, buffer, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!read)
        return false;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        int32_t number = 0;
        std::memcpy(&number, buffer, sizeof number);
        *value = number;
        return true;
    }
    if (type == REG_SZ) {
        const std::string text = ToUtf8(reinterpret_cast<const WCHAR*>(buffer));
        char* end = nullptr;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str())
            return false;
        *value = number;
        return true;
    }
    return false;
}

}  // namespace

DWORD ReadSpeechNumber(const WCHAR* name, DWORD fallback) {
    long long value = 0;
    return ReadSigned(name, &value) ? static_cast<DWORD>(value) : fallback;
}

DWORD ConfiguredInitialisationDelay() {
    long long delay = kDefaultDelayMs;
    ReadSigned(u"BrindleInitDelay", &delay);
    if (delay < 0)
        return kDefaultDelayMs;
    return delay > kLongestDelayMs ? kLongestDelayMs : static_cast<DWORD>(delay);
}

DWORD InitialisationDelay() {
    return g_delay.load();
}
void SetInitialisationDelay(DWORD ms) {
    g_delay.store(ms);
}

}  // namespace vsd
