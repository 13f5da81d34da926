// Property sheets: a modal sheet of pages (child dialogs from templates) with their tabs at the bottom, as a
// Pocket PC shows them.
//
// Semantics the programs rely on:
// - Before the sheet is made its callback hears PSCB_GETVERSION and, with a 256-character buffer in lParam,
//   PSCB_GETTITLE (the text left there is the sheet's title); once it exists, PSCB_INITIALIZED with the
//   sheet.
// - Each page's callback hears PSPCB_CREATE before the page's dialog is made (0 refuses the page) and
//   PSPCB_RELEASE when the sheet goes. A page is made when it is first shown; its WM_INITDIALOG lParam
//   points to its PROPSHEETPAGEW.
// - Pages hear PSN_SETACTIVE when shown and PSN_KILLACTIVE before another page is (a non-zero DWL_MSGRESULT
//   keeps the page); OK (the Done button, IDOK) sends PSN_KILLACTIVE to the current page and PSN_APPLY to
//   every page made, then ends the sheet with 1; Cancel sends PSN_RESET and ends it with 0.
// - Tapping a tab or Left/Right on the tab strip changes the page; PSM_SETCURSEL does it from the program.
#pragma once

#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"

using HPROPSHEETPAGE = struct PropertySheetPage*;
struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND, UINT, PROPSHEETPAGEW*);
using PFNPROPSHEETCALLBACK = int (*)(HWND, UINT, LPARAM);

struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    // Or, with PSP_DLGINDIRECT, the template's bytes (their size in lParam's stead is not known: indirect
    // pages are not supported).
    LPCWSTR pszTemplate;
    HICON hIcon;
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
};
inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x0001;
inline constexpr DWORD PSP_USETITLE = 0x0008;
inline constexpr DWORD PSP_USECALLBACK = 0x0080;
inline constexpr UINT PSPCB_RELEASE = 1;
inline constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    HICON hIcon;
    LPCWSTR pszCaption;
    UINT nPages;
    UINT nStartPage;
    HPROPSHEETPAGE* phpage;  // or, with PSH_PROPSHEETPAGE, a PROPSHEETPAGEW array
    PFNPROPSHEETCALLBACK pfnCallback;
};
inline constexpr DWORD PSH_DEFAULT = 0x0000;
inline constexpr DWORD PSH_PROPTITLE = 0x0001;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x0008;
inline constexpr DWORD PSH_USECALLBACK = 0x0100;
inline constexpr DWORD PSH_MAXIMIZE = 0x2000;
inline constexpr UINT PSCB_INITIALIZED = 1;
inline constexpr UINT PSCB_PRECREATE = 2;
inline constexpr UINT PSCB_GETVERSION = 3;
inline constexpr UINT PSCB_GETTITLE = 4;
inline constexpr DWORD COMCTL32_VERSION = 0x020E;

inline constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID = 1;
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};

inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;  // wParam: the page's index
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
inline constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr WPARAM PSBTN_OK = 1;
inline constexpr WPARAM PSBTN_CANCEL = 5;

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// 1 after OK, 0 after Cancel, -1 when the sheet or its start page could not be made. The sheet destroys
// its pages when it ends.
INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);
