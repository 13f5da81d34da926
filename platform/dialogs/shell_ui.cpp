// The shell's helpers for dialogs and the menu bar.
#include "platform/dialogs/shell_ui.h"

#include <atomic>

#include "platform/controls/control_window.h"
#include "platform/core/handles.h"
#include "platform/dialogs/input_panel.h"
#include "platform/dialogs/menu_bar.h"
#include "platform/gdi/surface.h"
#include "platform/menus/menus.h"
#include "platform/resources/resources.h"
#include "platform/window/window_system.h"

namespace vsd::dialogs {

namespace {

// Implements the shell calls a dialog makes for its menu bar, Done button, full-screen size and
// input panel. What a call sets up is kept on the window itself, Done as an extended style bit and
// full-screen sizing as a window property, while the input panel's state is one flag for the
// process. SipShowIM sets that flag and, on a change, posts WM_SETTINGCHANGE; a window that passes
// the message to SHHandleWMSettingChange is measured again through WorkArea. SHInitDialog has to
// come first for this, since it sets the property.
constexpr const char16_t* kMenuBarClass = u"menu_worker";
// Holds 2 for a dialog sized above a menu bar and 1 for one without; neither is 0, because
// GetPropW answers null for a property that was not set.
constexpr const char16_t* kFullScreenProperty = u"ShellFullScreen";
std::atomic<bool> g_input_panel_up{false};

// The initializer runs for its side effect: the class is registered during static initialization,
// so SHCreateMenuBar needs no setup call.
const bool g_registered = [] {
    vsd::controls::RegisterControlClass<MenuBar>(kMenuBarClass);
    return true;
}();

void SizeFullScreen(HWND dialog) {
    const bool with_bar =
        GetPropW(dialog, kFullScreenProperty) == reinterpret_cast<HANDLE>(std::uintptr_t{2});
    const RECT area = WorkArea(with_bar);
    MoveWindow(dialog, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

}  // namespace

int MenuBarHeight() {
    return vsd::gdi::Scale(26);
}
int TaskBarHeight() {
    return vsd::gdi::Scale(26);
}
bool InputPanelUp() {
    return g_input_panel_up;
}
bool HasDoneButton(HWND dialog) {
    return (static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)) & WS_EX_CAPTIONOKBTN) != 0;
}

namespace {

// The task bar shows "ok" for a window with WS_EX_CAPTIONOKBTN while it is in front.
void ShowDoneButton(HWND window, bool shown) {
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    SetWindowLongW(window, GWL_EXSTYLE,
                   static_cast<LONG>(shown ? style | WS_EX_CAPTIONOKBTN : style & ~WS_EX_CAPTIONOKBTN));
}

}  // namespace

// On a 240 x 320 screen at 96 dpi with the panel down, the area runs from 26 to 294 with a menu
// bar and from 26 to 320 without.
RECT WorkArea(bool with_menu_bar) {
    const RECT screen = vsd::window::ScreenRect();
    RECT area{screen.left, screen.top + TaskBarHeight(), screen.right, screen.bottom};
    if (with_menu_bar)
        area.bottom -= MenuBarHeight();
    if (InputPanelUp())
        area.bottom -= InputPanelHeight();
    return area;
}

}  // namespace vsd::dialogs

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize < sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMENU menu = nullptr;
    // SHCMBF_EMPTYBAR wins over SHCMBF_HMENU: no resource is loaded and the menu stays null.
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        if (!(info->dwFlags & SHCMBF_HMENU)) {
            SetLastError(ERROR_NOT_SUPPORTED);  // tool bar resources are not the phone's programs' way
            return FALSE;
        }
        menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(static_cast<WORD>(info->nToolBarId)));
        if (!menu)
            return FALSE;
    }
    const RECT screen = vsd::window::ScreenRect();
    const int height = vsd::dialogs::MenuBarHeight();
    const DWORD style = WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    const HWND bar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, vsd::dialogs::kMenuBarClass, u"",
                                     style, 0, screen.bottom - height, screen.right, height, info->hwndParent,
                                     nullptr, info->hInstRes, menu);
    // No window took the menu over, so it has to be destroyed here or it would leak.
    if (!bar) {
        if (menu)
            DestroyMenu(menu);
        return FALSE;
    }
    info->hwndMB = bar;
    return TRUE;
}

BOOL SHInitDialog(SHINITDLGINFO* info) {
    if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const HWND dialog = info->hDlg;
    // Lowering the panel comes before the sizing below, because WorkArea would otherwise still
    // take the panel's height off.
    if (info->dwFlags & SHIDIF_SIPDOWN)
        SipShowIM(SIPF_OFF);
    if (info->dwFlags & SHIDIF_DONEBUTTON)
        vsd::dialogs::ShowDoneButton(dialog, true);
    if (info->dwFlags & SHIDIF_EMPTYMENU) {
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.dwFlags = SHCMBF_EMPTYBAR;
        SHCreateMenuBar(&bar);
    }
    if (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) {
        const bool with_bar = !(info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR);
        // SizeFullScreen reads this property, so it must be set first; it stays on the window for
        // later setting changes.
        SetPropW(dialog, vsd::dialogs::kFullScreenProperty,
                 reinterpret_cast<HANDLE>(std::uintptr_t{with_bar ? 2u : 1u}));
        vsd::dialogs::SizeFullScreen(dialog);
    }
    return TRUE;
}

BOOL SHDoneButton(HWND hwnd, DWORD state) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    vsd::dialogs::ShowDoneButton(hwnd, state == SHDB_SHOW);
    return TRUE;
}

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wparam, LPARAM, SHACTIVATEINFO* info, DWORD) {
    if (!info)
        return FALSE;
    if (LOWORD(wparam) == WA_INACTIVE) {
        info->hwndLastFocus = GetFocus();
        info->fSipOnDeactivation = vsd::dialogs::InputPanelUp() ? 1 : 0;
        info->fActive = 0;
    } else {
        info->fActive = 1;
        // The remembered control may have been destroyed while the window was inactive, so its
        // handle is tested before use.
        if (info->hwndLastFocus && IsWindow(info->hwndLastFocus) && info->hwndLastFocus != hwnd)
            SetFocus(info->hwndLastFocus);
    }
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* info) {
    if (info)
        info->fSipUp = vsd::dialogs::InputPanelUp() ? 1 : 0;
    if (GetPropW(hwnd, vsd::dialogs::kFullScreenProperty))
        vsd::dialogs::SizeFullScreen(hwnd);
    return TRUE;
}

BOOL SipShowIM(DWORD flags) {
    const bool up = (flags & SIPF_ON) != 0;
    // exchange sets the flag and answers its old value in one step: raising a lowered panel counts
    // as a change, raising it again does not and broadcasts nothing.
    const bool changed = vsd::dialogs::g_input_panel_up.exchange(up) != up;
    vsd::dialogs::ShowInputPanel(up);
    // The windows hear of it as of any setting change (SHHandleWMSettingChange resizes full-screen dialogs).
    if (changed)
        PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
    return TRUE;
}
