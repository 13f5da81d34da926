/*
 * Gives the controls their shared painting helpers and prints a window tree into a DC or a
 * picture. PictureOfWindowTree selects a bitmap into a memory DC and passes it to PrintWindowTree,
 * which has each window paint itself before its children, so that they lie on top. The font cache
 * of SystemFont is the only state kept between calls, and a mutex guards it.
 */
#include "platform/controls/control_painting.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/controls/control_window.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/surface.h"

namespace vsd::controls {

RECT ControlRect(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    return {0, 0, rect.right - rect.left, rect.bottom - rect.top};
}

HFONT SystemFont() {
    // The phone's Tahoma 8 points: 11 pixels at 96 dpi, one font per dpi the process has seen.
    static std::mutex lock;
    static std::map<int, HFONT> fonts;
    const int dpi = vsd::gdi::CurrentDisplay().dpi;
    std::lock_guard guard(lock);
    // A dpi not met before gets an empty entry here, which is filled below. Entries stay for good,
    // since callers keep using the handles.
    HFONT& font = fonts[dpi];
    if (!font) {
        LOGFONTW description{};
        // A negative height asks for the character height and not that of the whole cell.
        description.lfHeight = -vsd::gdi::Scale(11);
        description.lfWeight = FW_NORMAL;
        const char16_t face[] = u"Tahoma";
        // std::end lies past the terminating zero, so the zero is copied too.
        std::copy(std::begin(face), std::end(face), description.lfFaceName);
        font = CreateFontIndirectW(&description);
    }
    return font;
}

HFONT ControlFont(HWND control) {
    const auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(control, kFontOffset));
    return font ? font : SystemFont();
}

HBRUSH ParentBrush(HWND control, HDC dc, UINT message) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    const HWND parent = GetParent(control);
    // The default colours are set before this, so those the parent sets while answering win.
    const LRESULT answer = parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(control))
                                  : 0;
    return answer ? reinterpret_cast<HBRUSH>(answer) : GetSysColorBrush(COLOR_WINDOW);
}

void FillColor(HDC dc, const RECT& rect, int color) {
    FillRect(dc, &rect, GetSysColorBrush(color));
}

RECT DrawBorder(HWND control, HDC dc, RECT rect) {
    if (!(GetWindowLongW(control, GWL_STYLE) & WS_BORDER))
        return rect;
    const int width = std::max(1, vsd::gdi::Scale(1));
    // Draws rings one pixel wide, each inside the last: a width of 2 turns 100 x 20 into 96 x 16.
    for (int i = 0; i < width; ++i) {
        FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&rect, -1, -1);
    }
    return rect;
}

void PrintWindowTree(HWND hwnd, HDC dc, POINT origin) {
    POINT previous{};
    SetViewportOrgEx(dc, origin.x, origin.y, &previous);
    SendMessageW(hwnd, kPrintClient, reinterpret_cast<WPARAM>(dc), 0);
    RECT parent{};
    GetWindowRect(hwnd, &parent);
    for (const HWND child : ChildrenInOrder(hwnd)) {
        if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE))
            continue;
        RECT rect{};
        GetWindowRect(child, &rect);
        // The saved state brings back the clip area, so one child's limits do not cut off the
        // next.
        const int saved = SaveDC(dc);
        // The clip rectangle below is in device coordinates, so the origin must be zero while it
        // is set.
        SetViewportOrgEx(dc, 0, 0, nullptr);
        // Screen positions become places in the DC by their distance from the parent: origin 5,
        // child at 110 and parent at 100 give 15.
        const POINT at{origin.x + rect.left - parent.left, origin.y + rect.top - parent.top};
        IntersectClipRect(dc, at.x, at.y, at.x + rect.right - rect.left, at.y + rect.bottom - rect.top);
        PrintWindowTree(child, dc, at);
        RestoreDC(dc, saved);
    }
    SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
}

gdi::Pixels PictureOfWindowTree(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    gdi::Pixels picture;
    picture.width = rect.right - rect.left;
    picture.height = rect.bottom - rect.top;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, picture.width, picture.height);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, picture.width, picture.height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    PrintWindowTree(hwnd, dc);
    picture.argb = gdi::ReadPixels(dc, 0, 0, picture.width, picture.height);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

}  // namespace vsd::controls
