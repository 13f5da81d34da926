// Owner-drawn lists and icon buttons, shared by the settings program and the Contacts menu extension.
//
// Every size of these screens is given in pixels at 96 dpi and scaled to the screen as (v * dpi + 48) / 96:
// ScaleX with the screen's LOGPIXELSX, ScaleY with its LOGPIXELSY. The screen's dpi is read once per process.
//
// A subclassed list view keeps two window properties: "LitViewProc" (its previous window procedure) and
// "LitViewItemHeight" (the row height its owner answers in WM_MEASUREITEM).
#pragma once

#include "platform/controls/controls.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd {

// v pixels at 96 dpi at `dpi`; a dpi below 1 (no screen) leaves v as it is.
int ScaleToDpi(int v, int dpi);

// The screen's LOGPIXELSX and LOGPIXELSY, read once (-1 when no screen DC could be had).
struct ScreenDpi {
    int x;
    int y;
};
ScreenDpi GetScreenDpi();
// Reads the screen's dpi again: for a process that changes its display (the pixel tests do).
void RefreshScreenDpi();

inline int ScaleX(int v) {
    return ScaleToDpi(v, GetScreenDpi().x);
}
inline int ScaleY(int v) {
    return ScaleToDpi(v, GetScreenDpi().y);
}

inline constexpr int kIconSize = 16;  // every list and button icon, at 96 dpi

inline constexpr const WCHAR* kListProcProperty = u"LitViewProc";
inline constexpr const WCHAR* kListItemHeightProperty = u"LitViewItemHeight";

// Replaces the list's window procedure with one that ignores taps on empty space (below the rows), so that
// they keep the selection. FALSE when the list has no procedure to keep.
BOOL InstallListSubclass(HWND list);
// Puts the previous procedure back and removes both properties; harmless on a list never subclassed.
void RemoveListSubclass(HWND list);
// Stores the row height and makes the list measure its rows again (WM_WINDOWPOSCHANGED at its current size).
BOOL SetListItemHeight(HWND list, int height);
// WM_MEASUREITEM of a list: TRUE with the stored height in `item`, FALSE (default height) without one.
BOOL MeasureListItem(HWND list, MEASUREITEMSTRUCT* item);

// Paints an owner-drawn push button showing only an icon of `module`: the disabled one (when given, not 0)
// while ODS_DISABLED, pressed one pixel right and down (scaled), a thick frame while pressed or focused.
void DrawIconButton(const DRAWITEMSTRUCT& item, HINSTANCE module, int normal_icon, int disabled_icon);

// The icon id pairs of the buttons (normal, disabled). Play, Stop, Record and Delete are in the suite's
// resource module "FernickRes.dll"; the others in the settings program.
struct IconPair {
    int normal;
    int disabled;
};
inline constexpr IconPair kPlayIcons{103, 104};
inline constexpr IconPair kStopIcons{105, 106};
inline constexpr IconPair kRecordIcons{107, 108};
inline constexpr IconPair kDeleteIcons{109, 110};
inline constexpr IconPair kAddIcons{147, 148};
inline constexpr IconPair kImportIcons{149, 150};
inline constexpr IconPair kExportIcons{151, 152};
inline constexpr IconPair kRawTwoLineIcons{153, 154};
inline constexpr IconPair kRawOneLineIcons{155, 156};

}  // namespace vsd
