// Menus of the device: menu handles and their items, built by calls or from menu resources.
//
// A menu handle belongs to the process. Items are addressed by command id (MF_BYCOMMAND, searched through
// the submenus too) or by position (MF_BYPOSITION). A popup item owns its submenu: destroying a menu destroys
// its submenus. Failures set the last error: ERROR_INVALID_MENU_HANDLE for a handle that is no menu,
// ERROR_MENU_ITEM_NOT_FOUND for an item that is not there.
#pragma once

#include "platform/core/unique_resource.h"
#include "platform/window/window.h"

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);

namespace vsd {
// A menu, destroyed with DestroyMenu (with its submenus).
using UniqueMenu = UniqueResource<HMENU, DestroyMenu>;
}  // namespace vsd
BOOL IsMenu(HMENU menu);

// With MF_POPUP, `id` is the submenu's handle, which the menu then owns.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text);
// RemoveMenu takes a popup item out without destroying its submenu; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);

// Both answer the item's previous state (MF_GRAYED | MF_DISABLED, MF_CHECKED), or -1 (as DWORD) when the
// item does not exist.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);

int GetMenuItemCount(HMENU menu);  // -1 for a handle that is no menu
// The command id of the item at a position; -1 (as UINT) for a popup item or a position past the end.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The item's flags (MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, ...), or -1 (as UINT).
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The item's text cut to capacity - 1 and terminated; answers the characters copied (the full length with
// a null buffer), 0 on failure.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int capacity, UINT flags);

// A menu from the module's menu resource; null with ERROR_RESOURCE_NAME_NOT_FOUND (or the resource
// functions' error) when it has none, ERROR_INVALID_DATA when the resource is damaged.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// TrackPopupMenu flags.
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_RETURNCMD = 0x0100;
inline constexpr UINT TPM_NONOTIFY = 0x0080;

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

// Shows the popup menu (a window of class "#32768") at the screen point and runs until an item is chosen
// (tap, or the arrows and the action key) or the menu is dismissed (a tap outside it, Escape). The choice is
// posted to the owner as WM_COMMAND, or answered with TPM_RETURNCMD; 0 when nothing was chosen.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
