// The device's own settings (version, platform type, OEM text, UI language, screen) as registry values, with
// the defaults that a new device is created with.
#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/registry/registry.h"

#include "platform/core/time.h"

namespace vsd {
namespace {

// `type` decides which of the other two fields holds the value: `number` for REG_DWORD, `text` for
// REG_SZ. The unused one is 0 or null.
struct DefaultSetting {
    const char16_t* name;
    DWORD type;
    DWORD number;
    const char16_t* text;
};

// Used twice: CreateRegistry writes these into a new device, and the read functions fall back on
// them when a value is missing or has the wrong type.
constexpr DefaultSetting kDefaults[] = {
    {u"OSVersionMajor", REG_DWORD, 5, nullptr},
    {u"OSVersionMinor", REG_DWORD, 1, nullptr},
    {u"OSBuildNumber", REG_DWORD, 1, nullptr},
    {u"PlatformType", REG_SZ, 0, u"PocketPC"},
    {u"OEMInfo", REG_SZ, 0, u"Quendar Virtual Phone"},
    {u"UILanguage", REG_DWORD, 0x0409, nullptr},
    {u"ScreenWidth", REG_DWORD, 240, nullptr},
    {u"ScreenHeight", REG_DWORD, 320, nullptr},
    {u"ScreenDpi", REG_DWORD, 96, nullptr},
    {u"PhoneCallSeconds", REG_DWORD, 10, nullptr},
};

const DefaultSetting* FindDefault(WStringView name) {
    for (const auto& setting : kDefaults) {
        if (EqualsNoCase(setting.name, name))
            return &setting;
    }
    return nullptr;
}

// The value's bytes when it exists with the wanted type.
bool ReadSetting(WStringView name, DWORD wanted_type, std::vector<BYTE>* data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The registry calls need a terminated name, which a view does not promise.
    const WString value(name);
    DWORD type = REG_NONE, size = 0;
    // Without a buffer this query yields just the type and size, so a value of another type is
    // turned down before anything is read.
    bool found = RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                 type == wanted_type;
    if (found) {
        data->resize(size);
        found = RegQueryValueExW(key, value.c_str(), nullptr, &type, data->data(), &size) == ERROR_SUCCESS;
        // The second query sets `size` to the bytes it delivered, which can be fewer if the value
        // changed in between. If it grew, that query fails and the caller uses the default.
        data->resize(size);
    }
    RegCloseKey(key);
    return found;
}

}  // namespace

// The clock rate is a device setting; sync reads it through platform/core/time.h.
DWORD DeviceClockRate() {
    // 0 means not read yet, which the clamp below keeps distinct from a real rate. Threads that
    // race here each read the setting and store their result, so no lock is needed. Once stored,
    // the rate stays for the life of the process.
    static std::atomic<DWORD> rate{0};
    DWORD value = rate.load(std::memory_order_relaxed);
    if (value == 0) {
        // ClockRate has no entry in kDefaults, so an unset rate reads as 0 and becomes 1, where
        // device time equals host time.
        value = std::clamp<DWORD>(ReadDeviceNumber(u"ClockRate"), 1, 1000);
        rate.store(value, std::memory_order_relaxed);
    }
    return value;
}

long long DeviceToHostMicroseconds(DWORD device_ms) {
    if (device_ms == 0)
        return 0;
    // Widened before multiplying, since the product can exceed 32 bits. At rate 10, 50 device ms
    // become 50 * 1000 / 10 = 5000 host microseconds.
    return std::max<long long>(1, static_cast<long long>(device_ms) * 1000 / DeviceClockRate());
}

LONG CreateRegistry() {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    for (const auto& setting : kDefaults) {
        // A setting someone already changed stays as it is.
        error = RegQueryValueExW(key, setting.name, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_SUCCESS)
            continue;
        // Not found is the one error that calls for writing the default; another error ends the
        // loop and is returned.
        if (error != ERROR_FILE_NOT_FOUND)
            break;
        if (setting.type == REG_DWORD) {
            error = RegSetValueExW(key, setting.name, 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&setting.number), sizeof setting.number);
        } else {
            // The size counts the terminator: "PocketPC" is 8 characters, so 9 * 2 = 18 bytes.
            const auto bytes = static_cast<DWORD>((WStringView(setting.text).size() + 1) * sizeof(WCHAR));
            error = RegSetValueExW(key, setting.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(setting.text),
                                   bytes);
        }
        if (error != ERROR_SUCCESS)
            break;
    }
    if (error == ERROR_SUCCESS)
        error = RegFlushKey(key);
    RegCloseKey(key);
    return error;
}

// A name with neither a usable value nor a default gives 0, which a caller cannot tell from a
// stored 0.
DWORD ReadDeviceNumber(WStringView name) {
    std::vector<BYTE> data;
    if (ReadSetting(name, REG_DWORD, &data) && data.size() == sizeof(DWORD)) {
        DWORD value = 0;
        std::copy(data.begin(), data.end(), reinterpret_cast<BYTE*>(&value));
        return value;
    }
    const DefaultSetting* fallback = FindDefault(name);
    return fallback ? fallback->number : 0;
}

WString ReadDeviceText(WStringView name) {
    std::vector<BYTE> data;
    if (ReadSetting(name, REG_SZ, &data)) {
        // Whole characters only: 7 bytes give 3 characters, and the odd last byte is dropped.
        WString text(data.size() / sizeof(WCHAR), u'\0');
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(WCHAR)),
                  reinterpret_cast<BYTE*>(text.data()));
        // Cuts off the stored terminator and whatever follows it; a value stored without one is
        // kept whole.
        if (const auto end = text.find(u'\0'); end != WString::npos)
            text.resize(end);
        return text;
    }
    const DefaultSetting* fallback = FindDefault(name);
    return fallback && fallback->text ? WString(fallback->text) : WString();
}

}  // namespace vsd
