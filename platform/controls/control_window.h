// The frame every control class shares: the control object lives in the window's first extra bytes from
// WM_CREATE to WM_DESTROY, and the window procedure hands each message to its Handle method.
#pragma once

#include <memory>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_system.h"

struct NMHDR;

namespace vsd::controls {

// Asks for the control to be painted again: its whole window becomes invalid, and the next WM_PAINT draws it.
void Repaint(HWND control);
// WM_PAINT of a control: the invalid area becomes valid and the control prints its whole window (it draws its
// own frame) through WM_PRINTCLIENT.
void PaintControl(HWND control);

// The extra bytes of a control window: its object, then its font (WM_SETFONT).
inline constexpr int kObjectOffset = 0;
inline constexpr int kFontOffset = sizeof(void*);

template <class Control>
LRESULT ControlProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFONT) {
        SetWindowLongPtrW(hwnd, kFontOffset, static_cast<LONG_PTR>(wparam));
        if (lparam)
            Repaint(hwnd);
        return 0;
    }
    if (message == WM_GETFONT)
        return GetWindowLongPtrW(hwnd, kFontOffset);
    if (message == WM_PAINT) {
        PaintControl(hwnd);
        return 0;
    }
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, kObjectOffset));
    if (message == WM_CREATE && !control) {
        auto created = std::make_unique<Control>(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lparam));
        control = created.release();
        SetWindowLongPtrW(hwnd, kObjectOffset, reinterpret_cast<LONG_PTR>(control));
    }
    if (!control)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    const LRESULT result = control->Handle(message, wparam, lparam);
    if (message == WM_DESTROY) {
        SetWindowLongPtrW(hwnd, kObjectOffset, 0);
        std::unique_ptr<Control> owned(control);
    }
    return result;
}

// Registers a control class of the system (its window procedure above).
template <class Control>
void RegisterControlClass(LPCWSTR name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ControlProcedure<Control>;
    wc.cbWndExtra = 2 * sizeof(void*);
    wc.lpszClassName = name;
    vsd::window::RegisterSystemClass(wc);
}

// A size given at 96 dpi at the screen's dpi: (v * dpi + 48) / 96.
int ScaleToScreen(int pixels_at_96);

// A window's children of this process in the order they were made (handles grow).
std::vector<HWND> ChildrenInOrder(HWND parent);
// The other children of the control's parent in that order, itself included.
std::vector<HWND> SiblingsInOrder(HWND control);

// DefWindowProcW, then a repaint for what changes a control's look (its text, being enabled).
LRESULT DefaultProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam);

// The parent's notifications: WM_COMMAND with the code and the control's id, and WM_NOTIFY.
LRESULT NotifyParentCommand(HWND control, WORD code);
LRESULT NotifyParent(HWND control, UINT code, ::NMHDR* header);

}  // namespace vsd::controls
