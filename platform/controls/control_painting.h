// What the controls share when they paint: their size, font and colours, the parent's WM_CTLCOLOR* brush,
// and printing a window with its children into a DC (WM_PRINTCLIENT), which the gallery and the pixel
// tests use.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/window/window.h"

namespace vsd::controls {

// The control's rectangle in its own coordinates: (0, 0) to its size.
RECT ControlRect(HWND control);
// The system's font at the screen's dpi (never to be deleted).
HFONT SystemFont();
// The font of WM_SETFONT, else the system's.
HFONT ControlFont(HWND control);
// Asks the parent for the background brush (WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT, WM_CTLCOLORBTN) with the DC's
// text and background colours set; the window colour's brush when the parent does not answer.
HBRUSH ParentBrush(HWND control, HDC dc, UINT message);
// The frame of WS_BORDER, one pixel (scaled) in the window frame colour; answers the rectangle inside it.
RECT DrawBorder(HWND control, HDC dc, RECT rect);
// A solid fill in a system colour.
void FillColor(HDC dc, const RECT& rect, int color);

// WM_PRINTCLIENT: paint into the DC in wParam.
inline constexpr UINT kPrintClient = 0x0318;

// Sends the window and then each of its visible children WM_PRINTCLIENT with the DC's origin moved to it.
void PrintWindowTree(HWND hwnd, HDC dc, POINT origin = {0, 0});

// The window and its visible children printed at their places on a COLOR_WINDOW ground, window-sized.
gdi::Pixels PictureOfWindowTree(HWND hwnd);

}  // namespace vsd::controls
