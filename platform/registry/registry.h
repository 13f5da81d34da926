// The device registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, kept in ROOT/registry.db.
//
// Key and value names are case-insensitive and keep the case they were created with; subkeys are separated by
// backslashes. Values are stored as the bytes given (REG_SZ as UTF-16 with its terminator counted in the
// size). Every process of the device may read and write at once. The functions return Win32 error codes and
// leave the last error alone. A damaged registry file gives ERROR_BADDB, one that cannot be opened
// ERROR_CANTOPEN.
#pragma once

#include <string>

#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/core/types.h"
#include "platform/core/unique_resource.h"

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Access rights are accepted and not enforced: the device has one user.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// A null or empty subkey opens another handle to `key` itself. ERROR_FILE_NOT_FOUND when a part is missing.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM desired, PHKEY result);
// Opens the subkey, creating every missing part; `disposition` (may be null) tells which happened.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// Deletes the subkey with all of its subkeys and values. An empty subkey deletes `key` itself.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey);
// A null or empty name is the key's default value. A missing value sets *data_size to 0.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD data_size);
// ERROR_NOACCESS when the data cannot be read. A string whose size leaves out the terminator is stored with
// it when the caller's next character is 0.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Subkeys in alphabetical order (without regard to case). `name_size` is in characters, terminator included
// on input and excluded on output. ERROR_NO_MORE_ITEMS past the last one.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved, LPWSTR key_class,
                   LPDWORD class_size, PFILETIME last_write);
// Values in the order they were first written. A name that does not fit gives ERROR_MORE_DATA with the type
// and data size still filled in.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD data_size);
// Counts and sizes of a key: subkeys and values, the longest subkey and value names (in characters, without
// the terminator), the largest value (in bytes) and the last write. Keys have no class (size 0) and no
// security descriptor. Every out-pointer may be null.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD max_subkey_length, LPDWORD max_class_length, LPDWORD values,
                      LPDWORD max_value_name_length, LPDWORD max_value_length,
                      LPDWORD security_descriptor_size, PFILETIME last_write);
// Writes what is committed through to the registry file.
LONG RegFlushKey(HKEY key);

namespace vsd {

// An open registry key, closed with RegCloseKey; never one of the predefined roots.
using RegistryKey = UniqueResource<HKEY, RegCloseKey>;

// Creates ROOT/registry.db with the three roots and the device's default settings, keeping whatever an
// existing registry already holds. Called when a device is created. Returns a Win32 error code.
LONG CreateRegistry();

// What went wrong in the last failed registry call of this thread, for people ("file is not a database").
std::string LastRegistryFailure();

// The device's own settings, values of HKEY_LOCAL_MACHINE\System\Device:
//   "OSVersionMajor" 5, "OSVersionMinor" 1, "OSBuildNumber" 1 (REG_DWORD); "PlatformType" "PocketPC",
//   "OEMInfo" "Quendar Virtual Phone" (REG_SZ); "UILanguage" 0x0409 (REG_DWORD); "ScreenWidth" 240,
//   "ScreenHeight" 320, "ScreenDpi" 96, "PhoneCallSeconds" 10 (REG_DWORD).
// A missing or mistyped value (or an unreadable registry) reads as its default; unknown names read as 0 or
// "".
inline constexpr WCHAR kDeviceSettingsKey[] = u"System\\Device";
DWORD ReadDeviceNumber(WStringView name);
WString ReadDeviceText(WStringView name);

}  // namespace vsd
