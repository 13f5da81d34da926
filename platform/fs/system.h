// What the device says about itself: operating system version, platform type, OEM text, UI language and the
// special folders. The values are the device's settings in the registry (vsd::ReadDeviceNumber and
// vsd::ReadDeviceText of platform/registry/registry.h), or their defaults.
#pragma once

#include "platform/core/types.h"

inline constexpr DWORD VER_PLATFORM_WIN32_CE = 3;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// FALSE with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is smaller than the structure.
BOOL GetVersionExW(LPOSVERSIONINFOW info);

inline constexpr UINT SPI_APPBUTTONCHANGE = 228;
inline constexpr UINT SPI_GETPLATFORMTYPE = 257;
inline constexpr UINT SPI_GETOEMINFO = 258;

// SPI_GETPLATFORMTYPE and SPI_GETOEMINFO copy the text, terminated, into `pv_param`, whose size in bytes is
// `ui_param`; FALSE with ERROR_INSUFFICIENT_BUFFER when it does not fit. SPI_APPBUTTONCHANGE tells every
// window (the shell's among them, platform/shell/device_shell.h) that the hardware keys' table changed: it
// posts WM_WININICHANGE with wParam SPI_APPBUTTONCHANGE to HWND_BROADCAST. Other actions: FALSE with
// ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT ui_param, LPVOID pv_param, UINT win_ini);

namespace vsd {
// Posts WM_WININICHANGE (wParam `action`, lParam 0) to every top-level window; defined with the shell, above
// the windows.
void BroadcastSettingChange(UINT action);
}  // namespace vsd

LANGID GetUserDefaultUILanguage();

inline constexpr int CSIDL_PROGRAMS = 0x0002;       // \Windows\Start Menu\Programs
inline constexpr int CSIDL_PERSONAL = 0x0005;       // \My Documents
inline constexpr int CSIDL_STARTMENU = 0x000B;      // \Windows\Start Menu
inline constexpr int CSIDL_WINDOWS = 0x0024;        // \Windows
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;  // \Program Files

// Copies the folder's device path into `path` (MAX_PATH characters); with `create` a missing folder is
// created. FALSE for an unknown folder (ERROR_INVALID_PARAMETER) or a folder that cannot be created.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);

// --- locale ------------------------------------------------------------------------------------------------

using LCID = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// Compares two texts (a length of -1: up to the terminator) as the device sorts them for people: letters
// without regard to case first, then, between texts that differ only in case, lower case first; then by code
// unit. Flags must be 0. 0 with ERROR_INVALID_PARAMETER for a null text or flags.
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int a_length, LPCWSTR b, int b_length);

// --- power -------------------------------------------------------------------------------------------------
//
// The device's power state is one of the states below, kept in HKLM\System\State\Power "State" (REG_SZ, the
// state's name; a missing or unknown value reads as "on"), so every process sees it and a person can read it.
// The device tool switches it (`vsd-device power off|on|state`), and a key pressed while the device is not on
// wakes it.

inline constexpr DWORD POWER_STATE_ON = 0x00010000;
inline constexpr DWORD POWER_STATE_OFF = 0x00020000;
inline constexpr DWORD POWER_STATE_SUSPEND = 0x00200000;
inline constexpr DWORD POWER_STATE_UNATTENDED = 0x00400000;
inline constexpr DWORD POWER_STATE_USERIDLE = 0x01000000;
inline constexpr DWORD POWER_FORCE = 0x00001000;

// The state's name ("on", "useridle", "unattended", "suspend", "off") copied into `name` (cut to `capacity` -
// 1 characters and terminated; may be null) and its flag into `flags` (may be null). ERROR_SUCCESS.
DWORD GetSystemPowerState(LPWSTR name, DWORD capacity, LPDWORD flags);
// Switches to the state named (without regard to case), or with no name to the one of `flags`; `options`
// (POWER_FORCE) are accepted. ERROR_SUCCESS; ERROR_INVALID_PARAMETER for no such state (nothing changes),
// ERROR_WRITE_FAULT when the registry cannot be written.
DWORD SetSystemPowerState(LPCWSTR name, DWORD flags, DWORD options);
