// The control panel's applet contract: a control panel applet is a device library (".cpl") exporting
//     extern "C" LONG CPlApplet(HWND window, UINT message, LPARAM parameter1, LPARAM parameter2);
// The control panel loads every "\Windows\*.cpl", sends CPL_INIT (0: the applet does not load), CPL_GETCOUNT,
// then for each applet index CPL_NEWINQUIRE with a NEWCPLINFO record in parameter 2 and CPL_IDNAME with a
// buffer of CPL_IDNAME_CAPACITY characters; a tap on an applet sends CPL_DBLCLK with its index and applet
// data; at the end CPL_STOP for each applet and CPL_EXIT.
//
// The applet's group is HKEY_LOCAL_MACHINE\ControlPanel\<identifying name>, DWORD "Group".
#pragma once

#include "platform/core/types.h"
#include "platform/gdi/gdi.h"

inline constexpr UINT CPL_INIT = 1;
inline constexpr UINT CPL_GETCOUNT = 2;
inline constexpr UINT CPL_INQUIRE = 3;
inline constexpr UINT CPL_SELECT = 4;
inline constexpr UINT CPL_DBLCLK = 5;
inline constexpr UINT CPL_STOP = 6;
inline constexpr UINT CPL_EXIT = 7;
inline constexpr UINT CPL_NEWINQUIRE = 8;
// The request for the applet's identifying name (parameter 1 the index, parameter 2 the buffer).
inline constexpr UINT CPL_IDNAME = 100;
inline constexpr int CPL_IDNAME_CAPACITY = 32;  // characters, terminator included

// The record an applet fills for CPL_NEWINQUIRE. On the 32-bit phone it is 468 bytes; here lData and hIcon
// are 64 bits wide and dwSize is sizeof(NEWCPLINFO).
struct NEWCPLINFO {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHelpContext;
    LONG_PTR lData;
    HICON hIcon;
    WCHAR szName[32];
    WCHAR szInfo[64];
    WCHAR szHelpFile[128];
};
using LPNEWCPLINFO = NEWCPLINFO*;

using APPLET_PROC = LONG (*)(HWND window, UINT message, LPARAM parameter1, LPARAM parameter2);

inline constexpr const WCHAR* kControlPanelKey = u"ControlPanel";  // under HKEY_LOCAL_MACHINE
