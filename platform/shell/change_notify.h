// File information and folder change notifications of the phone's shell.
//
// SHChangeNotifyRegister watches a folder of the device (and its subfolders when recursive) with inotify on
// the host folder, so changes made by any process of the device, by the device tool or directly on the host
// reach the window: each as a posted WM_FILECHANGEINFO with wParam 0 and lParam a FILECHANGENOTIFY that the
// window's owner releases with SHChangeNotifyFree.
#pragma once

#include "platform/core/time.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

inline constexpr LONG SHCNE_RENAMEITEM = 0x00000001;
inline constexpr LONG SHCNE_CREATE = 0x00000002;
inline constexpr LONG SHCNE_DELETE = 0x00000004;
inline constexpr LONG SHCNE_MKDIR = 0x00000008;
inline constexpr LONG SHCNE_RMDIR = 0x00000010;
inline constexpr LONG SHCNE_UPDATEDIR = 0x00001000;
inline constexpr LONG SHCNE_UPDATEITEM = 0x00002000;
inline constexpr LONG SHCNE_UPDATEIMAGE = 0x00008000;
inline constexpr LONG SHCNE_RENAMEFOLDER = 0x00020000;

inline constexpr UINT WM_FILECHANGEINFO = WM_APP + 0x0101;

struct SHCHANGENOTIFYENTRY {
    DWORD dwEventMask;
    LPWSTR pszWatchDir;
    BOOL fRecursive;
};

struct FILECHANGEINFO {
    DWORD cbSize;
    LONG wEventId;      // one SHCNE_ value
    ULONG uFlags;       // SHCNF_PATH: the items are device paths
    ULONG_PTR dwItem1;  // LPCWSTR: the item (the old name of a rename)
    ULONG_PTR dwItem2;  // LPCWSTR: the new name of a rename, else null
    DWORD dwAttributes;
    FILETIME ftModified;
    ULONG nFileSize;
};

struct FILECHANGENOTIFY {
    DWORD dwRefCount;
    FILECHANGEINFO fci;
};

inline constexpr ULONG SHCNF_PATH = 0x0001;

// One registration per window; a second one for the same window replaces the first. FALSE with
// ERROR_INVALID_PARAMETER for a bad argument, or the path's error when the folder cannot be watched.
BOOL SHChangeNotifyRegister(HWND window, const SHCHANGENOTIFYENTRY* entry);
BOOL SHChangeNotifyDeregister(HWND window);
void SHChangeNotifyFree(FILECHANGENOTIFY* notify);

// --- file information --------------------------------------------------------------------------------------

inline constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
inline constexpr UINT SHGFI_ATTRIBUTES = 0x000000800;

struct SHFILEINFO {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};

// With SHGFI_DISPLAYNAME: the name the shell shows for the item, which is its file name (extension
// included). With SHGFI_ATTRIBUTES: its file attributes. Non-zero on success; 0 for a missing item.
DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD file_attributes, SHFILEINFO* info, UINT info_size, UINT flags);
