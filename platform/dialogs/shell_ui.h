// The phone's shell helpers for programs' windows: the menu bar with its two soft keys, full-screen dialogs
// with a Done button, activation and setting-change handling, and the input panel.
//
// Semantics the programs rely on:
// - SHCreateMenuBar makes a window of class "menu_worker" along the bottom of the screen (26 pixels at
//   96 dpi, scaled), owned by the parent, and answers it in hwndMB. With SHCMBF_HMENU the menu resource
//   nToolBarId of hInstRes gives the soft keys: its first two top-level items, left and right. A tap on a
//   soft key with a command posts WM_COMMAND to the parent; one with a popup opens it above the key.
//   TB_SETBUTTONINFO with TBIF_TEXT sets a soft key's caption by command id. SHCMBF_EMPTYBAR makes a bar
//   without soft keys.
// - SHInitDialog with SHIDIF_SIZEDLGFULLSCREEN sizes the dialog to the screen below the task bar (26 pixels)
//   and above the menu bar; SHIDIF_EMPTYMENU gives it an empty menu bar; SHIDIF_DONEBUTTON (and SHDoneButton)
//   gives it Done: "ok" on the task bar while it is in front (WS_EX_CAPTIONOKBTN), a tap on which sends it
//   WM_COMMAND IDOK; SHIDIF_SIPDOWN lowers the input panel.
#pragma once

#include "platform/window/window.h"

using COLORREF = DWORD;

struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
};
inline constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
inline constexpr DWORD SHCMBF_HIDDEN = 0x0002;
inline constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;
inline constexpr DWORD SHCMBF_COLORBK = 0x0008;
inline constexpr DWORD SHCMBF_HMENU = 0x0010;
BOOL SHCreateMenuBar(SHMENUBARINFO* info);

struct TBBUTTONINFOW {
    UINT cbSize;
    DWORD dwMask;
    int idCommand;
    int iImage;
    BYTE fsState;
    BYTE fsStyle;
    WORD cx;
    DWORD_PTR lParam;
    LPWSTR pszText;
    int cchText;
};
inline constexpr DWORD TBIF_IMAGE = 0x0001;
inline constexpr DWORD TBIF_TEXT = 0x0002;
inline constexpr DWORD TBIF_STATE = 0x0004;
inline constexpr DWORD TBIF_COMMAND = 0x0020;
inline constexpr DWORD TBIF_BYINDEX = 0x80000000;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr UINT TB_GETBUTTONINFOW = WM_USER + 63;
inline constexpr UINT TB_SETBUTTONINFOW = WM_USER + 64;
inline constexpr UINT TB_GETBUTTONINFO = TB_GETBUTTONINFOW;
inline constexpr UINT TB_SETBUTTONINFO = TB_SETBUTTONINFOW;
inline constexpr UINT SHCMBM_GETSUBMENU = WM_USER + 401;  // lParam: the soft key's command id
inline constexpr UINT SHCMBM_GETMENU = WM_USER + 403;

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};
inline constexpr DWORD SHIDIM_FLAGS = 0x0001;
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
inline constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
inline constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
inline constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
inline constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;
inline constexpr DWORD SHIDIF_EMPTYMENU = 0x0020;
BOOL SHInitDialog(SHINITDLGINFO* info);

inline constexpr DWORD SHDB_SHOW = 0x0001;
inline constexpr DWORD SHDB_HIDE = 0x0002;
BOOL SHDoneButton(HWND hwnd, DWORD state);

struct SHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp;
    UINT fSipOnDeactivation;
    UINT fActive;
    UINT fReserved;
};
// Keeps the focus of the window across activations and the input panel's state; TRUE.
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wparam, LPARAM lparam, SHACTIVATEINFO* info, DWORD flags);
// Sizes a full-screen dialog again when the input panel went up or down; TRUE.
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wparam, LPARAM lparam, SHACTIVATEINFO* info);

inline constexpr DWORD SIPF_OFF = 0x0000;
inline constexpr DWORD SIPF_ON = 0x0001;
// The input panel (a small keyboard above the menu bar, drawn by the calling process) goes up or down;
// every top-level window hears WM_SETTINGCHANGE with SPI_SETSIPINFO.
inline constexpr UINT SPI_SETSIPINFO = 224;
BOOL SipShowIM(DWORD flags);

namespace vsd::dialogs {

// The menu bar height and the task bar height at the screen's dpi.
int MenuBarHeight();
int TaskBarHeight();
// The screen below the task bar and above the menu bar (and above the input panel when it is up).
RECT WorkArea(bool with_menu_bar);
bool InputPanelUp();
// Whether SHInitDialog gave the dialog a Done button.
bool HasDoneButton(HWND dialog);

}  // namespace vsd::dialogs
