// Modal dialogs: the "Dialog" window class, the modal loop, EndDialog and message boxes.
//
// A message box is a real top-level window of class "Dialog" owned by the given window: its caption is the
// window text (drawn in a band at its top), its message a "static" child (id 0xFFFF) as high as the wrapped
// text needs and its buttons "button" children with the ids they return, so it can be found, read and closed
// like any other window, also from another thread or process. A tap on a button, or the action key for the
// default button, ends it.
#include <algorithm>

#include "platform/core/handles.h"
#include "platform/gdi/surface.h"
#include "platform/window/connection.h"
#include "platform/window/paint.h"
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

// The caption band of a dialog with WS_CAPTION, in its client area as the phone draws it.
int CaptionHeight() {
    return vsd::gdi::Scale(22);
}

void PaintDialog(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
        RECT band{0, 0, client.right, CaptionHeight()};
        FillRect(dc, &band, GetSysColorBrush(COLOR_ACTIVECAPTION));
        LOGFONTW lf{};
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
        lf.lfWeight = FW_BOLD;
        HFONT bold = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, bold);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        WCHAR caption[128];
        GetWindowTextW(hwnd, caption, 128);
        RECT text = band;
        text.left += vsd::gdi::Scale(6);
        text.right -= vsd::gdi::Scale(6);
        DrawTextW(dc, caption, -1, &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(bold);
    }
    EndPaint(hwnd, &ps);
}

// The button the action key presses: the first, or the second with MB_DEFBUTTON2.
int DefaultButton(HWND hwnd, const std::vector<int>& buttons) {
    const bool second = GetPropW(hwnd, u"VsdDefaultButton2") != nullptr;
    return second && buttons.size() > 1 ? buttons[1] : buttons[0];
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
        case WM_PAINT:
            PaintDialog(hwnd);
            return 0;
        case WM_KEYDOWN: {
            // The action key presses the default button; Escape closes as the close box would.
            const auto buttons = DialogButtons(hwnd);
            if (buttons && !buttons->empty() && wparam == VK_RETURN)
                EndDialog(hwnd, DefaultButton(hwnd, *buttons));
            else if (wparam == VK_ESCAPE)
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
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
    // Nearly as wide as the screen and centred on it, as the phone shows its boxes; as high as its wrapped
    // message needs.
    using vsd::gdi::Scale;
    const RECT screen = vsd::window::ScreenRect();
    const int kWidth = std::max(120, static_cast<int>(screen.right) - Scale(16));
    const int kButtonHeight = Scale(26);
    const int margin = Scale(8);
    RECT measure{0, 0, kWidth - 2 * margin - 2, 0};
    {
        HDC dc = GetDC(nullptr);
        DrawTextW(dc, text ? text : u"", -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        ReleaseDC(nullptr, dc);
    }
    const int text_height = std::max<int>(measure.bottom, Scale(16));
    const int kHeight = std::min<int>(static_cast<int>(screen.bottom) - Scale(52),
                                      CaptionHeight() + 3 * margin + text_height + kButtonHeight + 2);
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
    const int inner = kWidth - 2;  // inside the one-pixel frame
    const int inner_height = kHeight - 2;
    CreateWindowExW(0, u"static", text ? text : u"", WS_CHILD | WS_VISIBLE, margin, CaptionHeight() + margin,
                    inner - 2 * margin, text_height, box,
                    reinterpret_cast<HMENU>(std::uintptr_t{kMessageControlId}), nullptr, nullptr);
    const int count = static_cast<int>(set->ids.size());
    const int button_width = (inner - margin * (count + 1)) / count;
    for (int i = 0; i < count; ++i) {
        CreateWindowExW(0, u"button", ButtonLabel(set->ids[i]), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                        margin + i * (button_width + margin), inner_height - kButtonHeight - margin,
                        button_width, kButtonHeight, box,
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(set->ids[i])), nullptr, nullptr);
    }
    if (type & MB_DEFBUTTON2)
        SetPropW(box, u"VsdDefaultButton2", reinterpret_cast<HANDLE>(std::uintptr_t{1}));
    // The owner takes no input while the box is up, and gets it back before the box goes, so that it is the
    // window that comes to the front.
    const bool disabled_owner = owner && WindowSystem::Get().Find(owner) && IsWindowEnabled(owner);
    if (disabled_owner)
        EnableWindow(owner, FALSE);
    ShowWindow(box, SW_SHOW);
    SetFocus(box);  // the action and Escape keys come to the box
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
