/*
 * Answers questions about the device from registry settings and from two fixed tables, one of
 * folders and one of power states. Texts that must arrive whole leave through CopyWhole, which
 * refuses a short buffer, whereas the power state's name is cut to fit. The power functions keep
 * no copy of the state: the setter writes its name to the registry and the getter reads it back
 * and matches it against the table.
 */
#include "platform/fs/system.h"

#include <algorithm>
#include <iterator>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"

namespace {

// Copies text and its terminator into a buffer of `capacity` characters; false when it does not fit.
bool CopyWhole(vsd::WStringView text, LPWSTR out, std::size_t capacity) {
    // The terminator counts: a text of 5 characters needs a capacity of 6. A null buffer is
    // reported as one that is too small.
    if (!out || text.size() + 1 > capacity) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return true;
}

LPCWSTR SpecialFolder(int folder) {
    switch (folder) {
        case CSIDL_PROGRAMS:
            return u"\\Windows\\Start Menu\\Programs";
        case CSIDL_PERSONAL:
            return u"\\My Documents";
        case CSIDL_STARTMENU:
            return u"\\Windows\\Start Menu";
        case CSIDL_WINDOWS:
            return u"\\Windows";
        case CSIDL_PROGRAM_FILES:
            return u"\\Program Files";
        default:
            return nullptr;
    }
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller must set the size field before the call. A larger size than the structure is
    // accepted, and nothing is written when the check fails.
    if (info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = vsd::ReadDeviceNumber(u"OSVersionMajor");
    info->dwMinorVersion = vsd::ReadDeviceNumber(u"OSVersionMinor");
    info->dwBuildNumber = vsd::ReadDeviceNumber(u"OSBuildNumber");
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT ui_param, LPVOID pv_param, UINT) {
    if (action == SPI_APPBUTTONCHANGE) {
        vsd::BroadcastSettingChange(action);
        return TRUE;
    }
    if (action != SPI_GETPLATFORMTYPE && action != SPI_GETOEMINFO) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const vsd::WString text =
        vsd::ReadDeviceText(action == SPI_GETPLATFORMTYPE ? u"PlatformType" : u"OEMInfo");
    // The size arrives in bytes and is divided down to whole characters: 11 bytes give 5, room for
    // 4 and the terminator.
    return CopyWhole(text, static_cast<LPWSTR>(pv_param), ui_param / sizeof(WCHAR)) ? TRUE : FALSE;
}

LANGID GetUserDefaultUILanguage() {
    return static_cast<LANGID>(vsd::ReadDeviceNumber(u"UILanguage"));
}

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int folder, BOOL create) {
    const LPCWSTR device_path = SpecialFolder(folder);
    if (!device_path || !path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (create && GetFileAttributesW(device_path) == INVALID_FILE_ATTRIBUTES) {
        // Create each missing folder on the way down.
        const vsd::WStringView full(device_path);
        // The search starts at 1 to skip the leading backslash. For "\Windows\Start Menu\Programs"
        // the prefixes are "\Windows", "\Windows\Start Menu" and, once no backslash is left and
        // `at` is npos, the whole path, after which the loop ends.
        for (std::size_t at = full.find(u'\\', 1);; at = full.find(u'\\', at + 1)) {
            const vsd::WString prefix(full.substr(0, at));
            // Upper folders usually exist already, so that error lets the walk go on to the next
            // level.
            if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return FALSE;
            if (at == vsd::WStringView::npos)
                break;
        }
    }
    return CopyWhole(device_path, path, MAX_PATH) ? TRUE : FALSE;
}

int CompareStringW(LCID, DWORD flags, LPCWSTR a, int a_length, LPCWSTR b, int b_length) {
    if (a == nullptr || b == nullptr || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const vsd::WStringView left =
        a_length < 0 ? vsd::WStringView(a) : vsd::WStringView(a, static_cast<size_t>(a_length));
    const vsd::WStringView right =
        b_length < 0 ? vsd::WStringView(b) : vsd::WStringView(b, static_cast<size_t>(b_length));
    // Case matters only as a tie-break, so "apple" sorts before "Banana" whatever the capitals.
    int order = vsd::CompareNoCase(left, right);
    if (order == 0) {
        // Lower case before upper case, as people expect "apple" before "Apple".
        for (size_t i = 0; i < left.size() && order == 0; ++i) {
            // The first differing unit decides, and the larger code goes first: 'a' (0x61) against
            // 'A' (0x41) gives -1, so "apple" is less than "Apple".
            if (left[i] != right[i])
                order = left[i] > right[i] ? -1 : 1;
        }
    }
    return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

namespace {

// The order matters for the first entry only: GetSystemPowerState falls back to it.
constexpr struct {
    vsd::WStringView name;
    DWORD flags;
} kPowerStates[] = {
    {u"on", POWER_STATE_ON},
    {u"useridle", POWER_STATE_USERIDLE},
    {u"unattended", POWER_STATE_UNATTENDED},
    {u"suspend", POWER_STATE_SUSPEND},
    {u"off", POWER_STATE_OFF},
};
constexpr WCHAR kPowerKey[] = u"System\\State\\Power";
constexpr WCHAR kPowerValue[] = u"State";

}  // namespace

DWORD GetSystemPowerState(LPWSTR name, DWORD capacity, LPDWORD flags) {
    WCHAR stored[32] = {};
    // One character is held back from the registry call, 62 of 64 bytes, so the zeroed last one
    // still ends a value stored without a terminator.
    DWORD size = sizeof stored - sizeof(WCHAR), type = REG_NONE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPowerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // A failed read, one too long for the buffer included, or a value of another type empties
        // the text. It then matches no table entry and the state stays "on".
        if (RegQueryValueExW(key, kPowerValue, nullptr, &type, reinterpret_cast<LPBYTE>(stored), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            stored[0] = 0;
        RegCloseKey(key);
    }
    auto state = std::begin(kPowerStates);  // "on" unless the stored name is another state's
    for (auto it = std::begin(kPowerStates); it != std::end(kPowerStates); ++it) {
        if (vsd::EqualsNoCase(it->name, stored))
            state = it;
    }
    if (name != nullptr && capacity > 0) {
        // One place is kept for the terminator: "suspend" with a capacity of 4 becomes "sus".
        const size_t n = std::min<size_t>(state->name.size(), capacity - 1);
        state->name.copy(name, n);
        name[n] = 0;
    }
    if (flags != nullptr)
        *flags = state->flags;
    return ERROR_SUCCESS;
}

DWORD SetSystemPowerState(LPCWSTR name, DWORD flags, DWORD) {
    const auto* state = std::end(kPowerStates);
    for (auto it = std::begin(kPowerStates); it != std::end(kPowerStates); ++it) {
        // A given name decides alone and `flags` is then ignored. Without a name, `flags` must
        // equal an entry's value exactly; an extra bit makes it match none.
        if (name != nullptr ? vsd::EqualsNoCase(it->name, name) : it->flags == flags)
            state = it;
    }
    // Checked before the key is opened or created, so a request for an unknown state leaves the
    // registry untouched.
    if (state == std::end(kPowerStates))
        return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPowerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return ERROR_WRITE_FAULT;
    const vsd::WString text(state->name);
    // The size is in bytes and includes the terminator: "on" is stored as 6 bytes.
    const LONG written =
        RegSetValueExW(key, kPowerValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}
