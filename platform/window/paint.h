// Painting windows: device contexts of windows, invalid regions and WM_PAINT, the client and non-client
// areas, positions and sizes, and what the screen measures.
//
// Each top-level window paints into its own surface (32-bit pixels in shared memory that the device server
// composes onto the screen); a child window paints into its top-level window's surface, clipped to itself
// (and its parent's children are clipped out with WS_CLIPCHILDREN). Painting is local to the process: only
// "this surface changed" goes to the server.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

// Messages of painting and sizing.
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;

// Mouse key states of the stylus messages' wParam.
inline constexpr WPARAM MK_LBUTTON = 0x0001;

// WM_SIZE wParam.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// More SetWindowPos flags (the rest are in window.h).
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;

// lParam of WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

// lParam of WM_NCCALCSIZE with wParam TRUE: rgrc[0] is the new window rectangle on entry, the client
// rectangle on return (both in the parent's coordinates).
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    WINDOWPOS* lppos;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // TRUE when the background still has to be erased (WM_ERASEBKGND answered 0)
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// A DC of the window's client area (null: the screen, for measuring and compatible objects; it draws nowhere
// visible). Released with ReleaseDC.
HDC GetDC(HWND hwnd);
// A DC of the whole window, its non-client area included.
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Only in answer to WM_PAINT: a DC clipped to the invalid region, which becomes valid. Sends
// WM_ERASEBKGND first when the region was invalidated with erasing.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// rect null: the whole client area. A window with an invalid region gets WM_PAINT when its thread's queue
// holds nothing else.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// Sends WM_PAINT at once when the window has an invalid region.
BOOL UpdateWindow(HWND hwnd);
// The box of the invalid region in client coordinates; FALSE when it is empty.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// The area (client coordinates; null: the whole window) is invalidated in the window and in the visible
// children it covers (unless it clips them; RDW_ALLCHILDREN: all of them); with RDW_FRAME, each frame the
// area touches is painted again too (WM_NCPAINT).
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;

// The client rectangle: (0, 0) to its size.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// Maps points from one window's client coordinates to another's (null: the screen); answers the offset
// packed as MAKELONG(dx, dy).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);

// What the screen measures.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
inline constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
int GetSystemMetrics(int index);
