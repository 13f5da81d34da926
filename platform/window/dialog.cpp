// Modal dialogs: the "Dialog" window class, the modal loop, EndDialog and message boxes.
//
// A message box is a real top-level window of class "Dialog" owned by the given window: its caption is the
// window text, its message a "static" child (id 0xFFFF) and its buttons "button" children with the ids they
// return, so it can be found, read and closed like any other window, also from another thread or process.
#include <algorithm>

#include "platform/core/handles.h"
#include "platform/window/connection.h"
#include "platform/window/window_system.h"

using vsd::window::DialogState;
using vsd::window::WindowSystem;

namespace {

constexpr int kMessageControlId = 0xFFFF;

struct ButtonSet {
    UINT type;
    std::vector<int> ids;
};

const ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK}},
    {MB_OKCANCEL, {IDOK, IDCANCEL}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
};

LPCWSTR ButtonLabel(int id) {
    switch (id) {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"Cancel";
        case IDABORT:
            return u"Abort";
        case IDRETRY:
            return u"Retry";
        case IDIGNORE:
            return u"Ignore";
        case IDYES:
            return u"Yes";
        case IDNO:
            return u"No";
        default:
            return u"";
    }
}

// The ids that end the dialog, or null for a window that is not a modal dialog.
std::optional<std::vector<int>> DialogButtons(HWND hwnd) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window = system.FindLocked(hwnd);
    if (!window || !window->dialog)
        return std::nullopt;
    return window->dialog->buttons;
}

}  // namespace

namespace vsd::window {

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND: {
            const auto buttons = DialogButtons(hwnd);
            const int id = LOWORD(wparam);
            if (buttons && std::find(buttons->begin(), buttons->end(), id) != buttons->end())
                EndDialog(hwnd, id);
            return 0;
        }
        case WM_CLOSE: {
            // Closing answers Cancel where there is one; a box with only OK answers OK; others stay.
            const auto buttons = DialogButtons(hwnd);
            if (!buttons)
                return 0;
            if (std::find(buttons->begin(), buttons->end(), IDCANCEL) != buttons->end()) {
                EndDialog(hwnd, IDCANCEL);
            } else if (*buttons == std::vector<int>{IDOK}) {
                EndDialog(hwnd, IDOK);
            }
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// Runs the dialog's thread until EndDialog or the dialog's destruction. A WM_QUIT ends the loop and is put
// back for the caller's own loop.
INT_PTR RunModalLoop(HWND dialog) {
    auto& system = WindowSystem::Get();
    for (;;) {
        {
            std::lock_guard guard(system.lock);
            const auto window = system.FindLocked(dialog);
            if (!window || !window->dialog)
                return 0;
            if (window->dialog->ended)
                return window->dialog->result;
        }
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return 0;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace vsd::window

BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window = system.FindLocked(dialog);
    if (!window || !window->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    window->dialog->ended = true;
    window->dialog->result = result;
    system.PostLocked(*window->queue, MSG{dialog, WM_NULL, 0, 0, 0, {}});  // wakes the modal loop
    return TRUE;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const auto set = std::find_if(std::begin(kButtonSets), std::end(kButtonSets),
                                  [&](const ButtonSet& s) { return s.type == (type & MB_TYPEMASK); });
    if (set == std::end(kButtonSets)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Nearly as wide as the screen and centred on it, as the phone shows its boxes.
    const RECT screen = vsd::window::ScreenRect();
    const int kWidth = std::max(120, static_cast<int>(screen.right) - 16);
    constexpr int kHeight = 140, kButtonHeight = 26;
    const HWND box =
        CreateWindowExW(WS_EX_DLGMODALFRAME | ((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0), u"Dialog",
                        caption ? caption : u"Error", WS_POPUP | WS_CAPTION, (screen.right - kWidth) / 2,
                        (screen.bottom - kHeight) / 2, kWidth, kHeight, owner, nullptr, nullptr, nullptr);
    if (!box)
        return 0;
    {
        auto& system = WindowSystem::Get();
        std::lock_guard guard(system.lock);
        system.FindLocked(box)->dialog = std::make_unique<DialogState>(DialogState{false, 0, set->ids});
    }
    CreateWindowExW(0, u"static", text ? text : u"", WS_CHILD | WS_VISIBLE, 8, 8, kWidth - 16,
                    kHeight - kButtonHeight - 24, box,
                    reinterpret_cast<HMENU>(std::uintptr_t{kMessageControlId}), nullptr, nullptr);
    const int count = static_cast<int>(set->ids.size());
    const int button_width = (kWidth - 8 * (count + 1)) / count;
    for (int i = 0; i < count; ++i) {
        CreateWindowExW(0, u"button", ButtonLabel(set->ids[i]), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                        8 + i * (button_width + 8), kHeight - kButtonHeight - 8, button_width, kButtonHeight,
                        box, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(set->ids[i])), nullptr,
                        nullptr);
    }
    // The owner takes no input while the box is up, and gets it back before the box goes, so that it is the
    // window that comes to the front.
    const bool disabled_owner = owner && WindowSystem::Get().Find(owner) && IsWindowEnabled(owner);
    if (disabled_owner)
        EnableWindow(owner, FALSE);
    ShowWindow(box, SW_SHOW);
    const auto result = vsd::window::RunModalLoop(box);
    if (disabled_owner)
        EnableWindow(owner, TRUE);
    if (WindowSystem::Get().Find(box))
        DestroyWindow(box);
    return static_cast<int>(result);
}

HWND GetDlgItem(HWND dialog, int id) {
    auto& system = WindowSystem::Get();
    {
        std::lock_guard guard(system.lock);
        for (const auto& [value, window] : system.windows) {
            if (window->parent == dialog && (window->style & WS_CHILD) &&
                window->control_id == static_cast<UINT>(id)) {
                return window->hwnd;
            }
        }
        if (system.FindLocked(dialog))
            return nullptr;
    }
    // A dialog of another process: ask the server about its children.
    auto* server = vsd::window::Server();
    if (!server)
        return nullptr;
    vsd::wire::HwndRequest request{vsd::window::HandleValue(dialog)};
    vsd::wire::ListAnswer children;
    if (server->Call(vsd::wire::Kind::kListWindows, request, children) != ERROR_SUCCESS)
        return nullptr;
    for (const auto child : children.hwnds) {
        const auto info = vsd::window::Describe(vsd::window::ToHwnd(child));
        if (info && info->control_id == static_cast<std::uint32_t>(id))
            return vsd::window::ToHwnd(child);
    }
    return nullptr;
}

int GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity) {
    const HWND item = GetDlgItem(dialog, id);
    if (!item) {
        if (buffer && capacity > 0)
            buffer[0] = 0;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return GetWindowTextW(item, buffer, capacity);
}
