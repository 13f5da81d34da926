// The common dialogs for choosing a file: save (GetSaveFileNameW), open (GetOpenFileNameW) and the shell's
// extended open dialog (GetOpenFileNameEx, the shell's ordinal 2042), browsing the device's file system.
//
// Semantics the programs rely on:
// - The dialog lists the folder (lpstrInitialDir, else the folder of lpstrFile, else "\My Documents" when it
//   exists, else "\"): ".." first, then the folders, then the files of the chosen filter's patterns. Tapping
//   a file puts its name into the name field; opening a folder (double tap, or its name and OK) enters it.
// - OK with a name without an extension adds lpstrDefExt. With OFN_OVERWRITEPROMPT an existing file is
//   replaced only after a Yes to the question; with OFN_FILEMUSTEXIST an open of a missing file is refused.
// - On OK the full path goes to lpstrFile (nMaxFile characters), nFileOffset and nFileExtension point into it
//   and lpstrFileTitle gets the name; TRUE. Cancel answers FALSE with CommDlgExtendedError() 0; a buffer too
//   small answers FALSE with FNERR_BUFFERTOOSMALL.
#pragma once

#include "platform/window/window.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 is the first
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};

// The shell's extended record: the same fields, then its own flags and sort order.
struct OPENFILENAMEEX {
    OPENFILENAMEW ofn;
    DWORD ExFlags;
    DWORD dwSortOrder;
};

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_EXFLAG_DETAILSVIEW = 0x00000001;

inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;

// The ids of the dialogs' controls.
inline constexpr int IDC_FILE_FOLDER = 0x0440;
inline constexpr int IDC_FILE_LIST = 0x0460;
inline constexpr int IDC_FILE_NAME = 0x0480;
inline constexpr int IDC_FILE_TYPE = 0x0470;

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetOpenFileNameEx(OPENFILENAMEEX* ofn);
DWORD CommDlgExtendedError();
