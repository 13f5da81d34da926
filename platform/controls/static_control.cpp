/*
 * Handle takes the window's messages, keeps the last image handle and its type, and draws through
 * Paint when kPrintClient brings a device context in wparam. Paint fills the ground with the
 * parent's brush, then draws an icon, a bitmap or the window text, as the style's type bits say.
 * The text and the style are read from the window at each paint, so the image is the one thing
 * held here.
 */
#include "platform/controls/static_control.h"

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"
#include "platform/gdi/surface.h"

namespace vsd::controls {

StaticControl::StaticControl(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

LRESULT StaticControl::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE:
            return vsd::controls::DLGC_STATIC;
        case STM_SETIMAGE: {
            // Read before the members are overwritten. The old handle is answered when it was of
            // the type now set, otherwise null.
            const HANDLE previous = image_type_ == wparam ? image_ : nullptr;
            image_ = reinterpret_cast<HANDLE>(lparam);
            image_type_ = static_cast<UINT>(wparam);
            Repaint(hwnd_);
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_GETIMAGE:
            return image_type_ == wparam ? reinterpret_cast<LRESULT>(image_) : 0;
        case WM_LBUTTONDOWN:
            if (GetWindowLongW(hwnd_, GWL_STYLE) & SS_NOTIFY)
                NotifyParentCommand(hwnd_, STN_CLICKED);
            return 0;
        case kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefaultProcedure(hwnd_, message, wparam, lparam);
    }
}

void StaticControl::Paint(HDC dc) {
    const RECT rect = ControlRect(hwnd_);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    // Asked before any text is drawn, because a parent that answers WM_CTLCOLORSTATIC may also set
    // the text colour in dc.
    const HBRUSH brush = ParentBrush(hwnd_, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &rect, brush);
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON && image_) {
        // The icon at its own size (as loaded for the screen's dpi).
        ICONINFO info{};
        BITMAP bitmap{};
        int width = vsd::gdi::Scale(32);
        int height = width;
        // An icon without a colour bitmap keeps the scaled 32 as its size. GetIconInfo hands out
        // copies of both bitmaps, which is why they are deleted below.
        if (GetIconInfo(static_cast<HICON>(image_), &info) && info.hbmColor &&
            GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
            width = bitmap.bmWidth;
            height = bitmap.bmHeight;
        }
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        // A 32 px icon in a control 100 px wide starts at (100 - 32) / 2 = 34.
        const int x = (style & SS_CENTERIMAGE) ? (rect.right - width) / 2 : 0;
        const int y = (style & SS_CENTERIMAGE) ? (rect.bottom - height) / 2 : 0;
        DrawIconEx(dc, x, y, static_cast<HICON>(image_), 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    if (type == SS_BITMAP && image_) {
        const HDC source = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(source, image_);
        BITMAP bitmap{};
        GetObjectW(image_, sizeof bitmap, &bitmap);
        BitBlt(dc, 0, 0, bitmap.bmWidth, bitmap.bmHeight, source, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC, or it could not be selected into another one
        // later.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    WCHAR text[512];
    const int length = GetWindowTextW(hwnd_, text, 512);
    UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFTNOWORDWRAP)
        format |= DT_SINGLELINE;
    else
        format |= DT_WORDBREAK;
    // Comes after ParentBrush, so the grey of a disabled control wins over a colour the parent
    // chose.
    if (!IsWindowEnabled(hwnd_))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old = SelectObject(dc, ControlFont(hwnd_));
    RECT inside = rect;
    DrawTextW(dc, text, length, &inside, format);
    SelectObject(dc, old);
}

}  // namespace vsd::controls
