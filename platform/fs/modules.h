// Programs and libraries of the device.
//
// A device library is a host shared object installed in the device under its device name
// ("\Windows\Tessaro.dll"). LoadLibraryW loads it with dlopen and, when the library itself exports
//     extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// calls it with DLL_PROCESS_ATTACH on the first load and DLL_PROCESS_DETACH on the last FreeLibrary (or at
// process exit for what is still loaded, with a non-null `reserved`). An attach that returns FALSE unloads
// the library again and the load fails with ERROR_DLL_INIT_FAILED. Calls into the loader are serialised, as
// on the phone; DllMain may load other libraries.
//
// The program's own device path is, in this order: the environment variable VSD_PROGRAM (a device path, set
// by whoever starts a program under a name of its choosing); the host file of the running executable when it
// lies in the device's file system (a program installed in \Windows and started from there); otherwise
// "\Windows\" and the executable's host file name.
#pragma once

#include "platform/core/types.h"
#include "platform/core/unique_resource.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

using FARPROC = void (*)();

// A name without a folder is looked for in the program's folder, then in \Windows; a name without an
// extension gets ".dll". ERROR_MOD_NOT_FOUND when there is no such file, ERROR_BAD_EXE_FORMAT when it is not
// a library. Loading a loaded library again returns the same handle and counts one more reference.
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);

namespace vsd {
// A loaded library, freed with FreeLibrary.
using UniqueModule = UniqueResource<HMODULE, FreeLibrary>;
}  // namespace vsd

// A device library may give exports ordinals, as a module definition file does on the phone, by exporting
//     extern "C" const VSD_ORDINAL_EXPORT VsdOrdinalExports[];  // ended by {0, nullptr}
struct VSD_ORDINAL_EXPORT {
    WORD ordinal;
    const char* name;
};

// The library's own export of that name (not one of the libraries it depends on); a "name" below 0x10000 is
// an ordinal (MAKEINTRESOURCEW), looked up in the library's VsdOrdinalExports. Null with
// ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null: the program. Otherwise a loaded library by file name or device path, without counting a reference.
HMODULE GetModuleHandleW(LPCWSTR name);
// The module's device path, cut to `size` - 1 characters and terminated; the result is the length copied, or
// `size` with ERROR_INSUFFICIENT_BUFFER when the path was cut, or 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);
BOOL DisableThreadLibraryCalls(HMODULE module);
