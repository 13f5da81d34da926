// Shell functions of the device: starting documents and programs, and shortcut files.
//
// A shortcut (.lnk) is a small text file as on the phone: the target's length, '#', then the target path,
// optionally followed by a space and arguments, e.g. `22#\Windows\Quillon.exe`.
#pragma once

#include "platform/core/types.h"
#include "platform/window/window.h"  // the SW_ show commands

inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    HANDLE hProcess;  // with SEE_MASK_NOCLOSEPROCESS: the started process, closed by the caller
};

// Opens a file of the device: a program (.exe) is started in this device; a shortcut (.lnk) opens its
// target, with the shortcut's arguments before lpParameters. Other files fail with ERROR_NO_ASSOCIATION.
// FALSE with the last error on failure.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);

// Writes a shortcut file pointing at `target` (a device path, optionally quoted, optionally with arguments).
BOOL SHCreateShortcut(LPCWSTR shortcut, LPCWSTR target);
// Reads a shortcut's target with its arguments into `target` (capacity in characters, terminator included).
BOOL SHGetShortcutTarget(LPCWSTR shortcut, LPWSTR target, int capacity);

inline constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
