/*
 * Carries the settings program from its start to its exit code. If an earlier instance's main
 * window exists, its windows are brought forward and the new process ends. Otherwise the context
 * is initialized, a hidden main window is made and the sheet is shown with it as owner. The
 * context is shut down before the message loop, which then only has to see the main window closed.
 */
#include "settings/settings_program.h"

#include "platform/core/text.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "settings/settings_resources.h"
#include "settings/settings_sheet.h"

namespace vsd::settings {
namespace {

// State that the shell helpers keep between messages: WM_CREATE resets it, and the activation and
// setting-change handlers both pass it on.
SHACTIVATEINFO g_activation{};
constexpr const WCHAR* kMenuBarClass = u"menu_worker";
// The main window never takes the activation (WS_EX_NOACTIVATE).
constexpr DWORD kNoActivate = 0x08000000;

// The main window never shows itself: its frontmost visible owned window (the sheet, or a dialog the sheet
// opened), not counting their menu bars, is what comes to the front.
struct OwnedSearch {
    HWND owner;
    HWND found;
};

BOOL FindOwnedWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    WCHAR window_class[32] = {};
    GetClassNameW(window, window_class, 32);
    if (IsWindowVisible(window) && GetParent(window) != nullptr &&
        CompareNoCase(window_class, kMenuBarClass) != 0) {
        // Climbs through parents and owners, so a dialog owned by the sheet counts too: dialog,
        // sheet, main window. EnumWindows goes from the top of the Z order down, so the first hit
        // is the frontmost, and FALSE ends the search there.
        for (HWND up = GetParent(window); up != nullptr; up = GetParent(up)) {
            if (up == search->owner) {
                search->found = window;
                return FALSE;
            }
        }
    }
    return TRUE;
}

// A second start brings the running program's windows to the front and ends.
bool BroughtRunningToFront() {
    const HWND running = FindWindowW(kMainWindowClass, nullptr);
    if (running == nullptr)
        return false;
    OwnedSearch search{running, nullptr};
    EnumWindows(&FindOwnedWindow, reinterpret_cast<LPARAM>(&search));
    SetForegroundWindow(search.found != nullptr ? search.found : running);
    return true;
}

}  // namespace

LRESULT SettingsProgram::MainWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            g_activation = {};
            g_activation.cbSize = sizeof g_activation;
            return 0;
        case WM_ACTIVATE:
            SHHandleWMActivate(hwnd, wparam, lparam, &g_activation, 0);
            return 0;
        case WM_SETTINGCHANGE:
            SHHandleWMSettingChange(hwnd, wparam, lparam, &g_activation);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

bool SettingsProgram::StartUp(HINSTANCE instance) {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &SettingsProgram::MainWindowProc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SETTINGS));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = kMainWindowClass;
    if (RegisterClassW(&window_class) == 0)
        return false;
    // If Init fails, main_window_ is still null and the result below is false.
    if (context_.Init(instance)) {
        const WString title = context_.Text(u"IDS_SETTING").substr(0, 63);
        // It has no size and no WS_VISIBLE, since it serves as the sheet's owner and as the window
        // that a second start finds by class name.
        main_window_ = CreateWindowExW(kNoActivate, kMainWindowClass, title.c_str(), WS_DISABLED | WS_CAPTION,
                                       0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        if (main_window_ != nullptr)
            SettingsSheet(context_).Show(main_window_);
    }
    return main_window_ != nullptr;
}

int SettingsProgram::Run(HINSTANCE instance) {
    if (BroughtRunningToFront())
        return 0;
    const bool started = StartUp(instance);
    // Called whatever StartUp returned, because Init may have stopped partway with some resources
    // already taken.
    context_.Shutdown();
    if (!started)
        return 0;
    // Queued before the loop begins. DefWindowProcW answers WM_CLOSE by destroying the window,
    // WM_DESTROY then posts the quit message with code 0, and GetMessageW returns 0 for it, so the
    // loop ends and that code is returned.
    PostMessageW(main_window_, WM_CLOSE, 0, 0);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace vsd::settings
