// Resources inside modules: strings, icons, cursors, bitmaps, pictures, menus, dialog templates and the
// version, written as .rc scripts, compiled at build time by the resource compiler into the standard .res
// form and carried in the module's ELF section ".vsd_resources" (cmake: vsd_resources(TARGET SCRIPT x.rc)).
//
// A module's resources are read once from its file and stay while the process runs, so what LockResource
// hands out stays valid. A module without resources answers ERROR_RESOURCE_TYPE_NOT_FOUND; a damaged
// resource section answers ERROR_INVALID_DATA, never a partial read.
#pragma once

#include <cstdint>

#include "platform/core/geometry.h"
#include "platform/core/types.h"
#include "platform/gdi/gdi.h"

using HRSRC = struct HRSRC__*;
using HGLOBAL = void*;

inline LPWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR id) {
    return reinterpret_cast<std::uintptr_t>(id) <= 0xFFFF;
}

// Resource types (not inline: see the note on GUID constants in platform/com/com.h).
LPCWSTR const RT_CURSOR = MAKEINTRESOURCEW(1);
LPCWSTR const RT_BITMAP = MAKEINTRESOURCEW(2);
LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
LPCWSTR const RT_MENU = MAKEINTRESOURCEW(4);
LPCWSTR const RT_DIALOG = MAKEINTRESOURCEW(5);
LPCWSTR const RT_STRING = MAKEINTRESOURCEW(6);
LPCWSTR const RT_RCDATA = MAKEINTRESOURCEW(10);
LPCWSTR const RT_GROUP_CURSOR = MAKEINTRESOURCEW(12);
LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);
LPCWSTR const RT_VERSION = MAKEINTRESOURCEW(16);

inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

// module null: the program. Names and types are numbers (MAKEINTRESOURCEW), "#number" or names.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
BOOL FreeResource(HGLOBAL data);

// Copies the string (cut to capacity - 1, terminated) and answers its length; with capacity 0, stores a
// pointer to the read-only string itself in *buffer (as LPCWSTR) and answers its length. 0 when missing.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
inline constexpr UINT LR_SHARED = 0x8000;

// Icons: of the sizes the icon holds, the one that fits the size asked for best (the same size, else the
// smallest larger one, else the largest), scaled when it differs. Size 0 with LR_DEFAULTSIZE, and LoadIconW,
// ask for the system icon size (SM_CXICON: 32 pixels at 96 dpi, scaled to the screen). Bitmaps ignore the
// size. With LR_LOADFROMFILE, `name` is a device path to a .ico or .bmp file.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

// The system's cursors (instance null): the arrow and the wait cursor the phone shows while busy.
LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);

// A picture resource (type "GIF", which holds a JPEG, a PNG or a GIF's stand-in) decoded into a bitmap.
HBITMAP SHLoadImageResource(HINSTANCE instance, UINT id);
// A picture file (JPEG, PNG, BMP) by device path, decoded into a bitmap.
HBITMAP SHLoadDIBitmap(LPCWSTR file_name);
