// What the screens of the phone's programs share: a full-screen window over the work area with its menu bar,
// and the window procedure that keeps one screen object per window.
#pragma once

#include "platform/dialogs/shell_ui.h"
#include "platform/window/window.h"

namespace vsd::programs {

struct ProgramWindow {
    HWND hwnd = nullptr;
    HWND menu_bar = nullptr;
};

// A window of `window_class` (registered here with `procedure`, on the window colour) over the work area
// above the menu bar, owned by `owner` and given `create_param` for WM_CREATE, with the menu bar of resource
// `menu_bar_id`. It is not shown yet, so that its screen can keep the menu bar first. No window: null.
inline ProgramWindow CreateProgramWindow(HINSTANCE instance, WNDPROC procedure, LPCWSTR window_class,
                                         LPCWSTR title, HWND owner, void* create_param, int menu_bar_id) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = window_class;
    RegisterClassW(&wc);
    const RECT area = dialogs::WorkArea(true);
    ProgramWindow made;
    made.hwnd = CreateWindowExW(0, window_class, title, WS_POPUP, area.left, area.top, area.right - area.left,
                                area.bottom - area.top, owner, nullptr, instance, create_param);
    if (made.hwnd == nullptr)
        return made;
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = made.hwnd;
    bar.dwFlags = SHCMBF_HMENU;
    bar.nToolBarId = static_cast<UINT>(menu_bar_id);
    bar.hInstRes = instance;
    SHCreateMenuBar(&bar);
    made.menu_bar = bar.hwndMB;
    return made;
}

// The screen object of a window made with a ScreenProcedure, or null.
template <class Screen>
Screen* ScreenOf(HWND hwnd) {
    return reinterpret_cast<Screen*>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
}

// The window procedure of a screen class: `Screen::Make(hwnd, creation record)` makes the object at
// WM_CREATE, every message goes to its Handle, and it is deleted after WM_NCDESTROY. (Screens befriend it.)
template <class Screen>
LRESULT ScreenProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Screen* self = ScreenOf<Screen>(hwnd);
    if (message == WM_CREATE) {
        self = Screen::Make(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lparam));
        SetWindowLongPtrW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (self == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    const LRESULT result = self->Handle(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWL_USERDATA, 0);
        delete self;
    }
    return result;
}

}  // namespace vsd::programs
