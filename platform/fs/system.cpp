#include "platform/fs/system.h"

#include <algorithm>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"

namespace {

// Copies text and its terminator into a buffer of `capacity` characters; false when it does not fit.
bool CopyWhole(vsd::WStringView text, LPWSTR out, std::size_t capacity) {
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
    if (action != SPI_GETPLATFORMTYPE && action != SPI_GETOEMINFO) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const vsd::WString text =
        vsd::ReadDeviceText(action == SPI_GETPLATFORMTYPE ? u"PlatformType" : u"OEMInfo");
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
        for (std::size_t at = full.find(u'\\', 1);; at = full.find(u'\\', at + 1)) {
            const vsd::WString prefix(full.substr(0, at));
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
    int order = vsd::CompareNoCase(left, right);
    if (order == 0) {
        // Lower case before upper case, as people expect "apple" before "Apple".
        for (size_t i = 0; i < left.size() && order == 0; ++i) {
            if (left[i] != right[i])
                order = left[i] > right[i] ? -1 : 1;
        }
    }
    return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

DWORD GetSystemPowerState(LPWSTR name, DWORD capacity, LPDWORD flags) {
    if (name != nullptr && capacity > 0) {
        const vsd::WStringView on = u"on";
        const size_t n = std::min<size_t>(on.size(), capacity - 1);
        on.copy(name, n);
        name[n] = 0;
    }
    if (flags != nullptr)
        *flags = POWER_STATE_ON;
    return ERROR_SUCCESS;
}
