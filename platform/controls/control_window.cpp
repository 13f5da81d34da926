/*
 * Holds the paint and message plumbing common to the controls. Repaint marks a window invalid, and
 * PaintControl later answers the WM_PAINT by having the control draw through WM_PRINTCLIENT.
 * Notifications are sent and not posted, so the parent has finished with them, and its answer is
 * known, when they return.
 */
#include "platform/controls/control_window.h"

#include <algorithm>

#include "platform/controls/controls.h"
#include "platform/gdi/surface.h"
#include "platform/window/paint.h"

namespace vsd::controls {

int ScaleToScreen(int pixels_at_96) {
    return vsd::gdi::Scale(pixels_at_96);
}

void Repaint(HWND control) {
    InvalidateRect(control, nullptr, TRUE);
}

void PaintControl(HWND control) {
    PAINTSTRUCT paint;
    if (!BeginPaint(control, &paint)) {
        ValidateRect(control, nullptr);  // nothing to paint into: never ask again for the same area
        return;
    }
    // The window DC covers the frame too, which the DC of BeginPaint would leave out.
    if (const HDC dc = GetWindowDC(control)) {
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0x0004 /* PRF_CLIENT */);
        ReleaseDC(control, dc);
    }
    EndPaint(control, &paint);
}

std::vector<HWND> SiblingsInOrder(HWND control) {
    return ChildrenInOrder(GetParent(control));
}

std::vector<HWND> ChildrenInOrder(HWND parent) {
    auto& system = vsd::window::WindowSystem::Get();
    std::vector<HWND> siblings;
    if (!parent)
        return siblings;
    {
        // The lock covers only the walk over the window table; sorting works on the copied
        // handles.
        std::lock_guard guard(system.lock);
        for (const auto& [value, window] : system.windows) {
            // Windows already being destroyed are left out, so callers do not send them messages.
            if (window->parent == parent && (window->style & WS_CHILD) && !window->destroying)
                siblings.push_back(window->hwnd);
        }
    }
    std::sort(siblings.begin(), siblings.end(),
              [](HWND a, HWND b) { return vsd::window::HandleValue(a) < vsd::window::HandleValue(b); });
    return siblings;
}

LRESULT DefaultProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    // The default handling comes first, so the repaint finds the new text or state.
    const LRESULT result = DefWindowProcW(control, message, wparam, lparam);
    if (message == WM_SETTEXT || message == WM_ENABLE)
        Repaint(control);
    return result;
}

LRESULT NotifyParentCommand(HWND control, WORD code) {
    const HWND parent = GetParent(control);
    if (!parent)
        return 0;
    const auto id = static_cast<WORD>(GetWindowLongW(control, GWL_ID));
    return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
    const HWND parent = GetParent(control);
    if (!parent)
        return 0;
    // The header may be the start of a larger record, whose other fields the caller fills before
    // the call.
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetWindowLongW(control, GWL_ID));
    header->code = code;
    return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

}  // namespace vsd::controls
