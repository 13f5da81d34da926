/*
 * Draws a small keyboard from a fixed table of keys and turns taps on it into messages posted to
 * the focus window. KeyboardLayout works out the geometry from a size in pixels alone; InputPanel
 * asks it which key a tap hits and where to paint each one, and keeps just the key being held.
 * ShowInputPanel makes, places and hides one shared window, whose class is registered during
 * static initialization.
 */
#include "platform/dialogs/input_panel.h"

#include <algorithm>
#include <mutex>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/surface.h"
#include "platform/window/window_system.h"

namespace vsd::dialogs {
namespace {

constexpr const char16_t* kInputPanelClass = u"SipWndClass";

const bool g_registered = [] {
    vsd::controls::RegisterControlClass<InputPanel>(kInputPanelClass);
    return true;
}();

std::mutex g_panel_lock;
HWND g_panel = nullptr;

// Multiplying before dividing spreads the remainder over the rows, and RowTop(row + 1) doubles as
// this row's bottom, so boxes meet without gaps: height 83 gives 0, 16, 33, 49, 66 and 83.
int RowTop(int row, int height) {
    return row * height / KeyboardLayout::kRows;
}

int UnitX(int unit, int width) {
    return unit * width / KeyboardLayout::kUnitsPerRow;
}

}  // namespace

const std::vector<PanelKey>& KeyboardLayout::Row(int row) {
    static const std::vector<std::vector<PanelKey>> rows = [] {
        std::vector<std::vector<PanelKey>> all(kRows);
        static const char16_t* const letters[] = {u"1234567890", u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"};
        // Static because each PanelKey keeps only a pointer to its label; the zeroed second
        // element ends each one-letter string.
        static char16_t labels[4][10][2] = {};
        for (int r = 0; r < 4; ++r) {
            for (int i = 0; letters[r][i] != 0; ++i) {
                labels[r][i][0] = letters[r][i];
                all[static_cast<std::size_t>(r)].push_back({letters[r][i], labels[r][i], 2});
            }
        }
        all[2].push_back({u'\b', u"\u2190", 2});
        all[3].push_back({u'.', u".", 2});
        all[3].push_back({u'\r', u"\u21B5", 4});
        // A row has to add up to kUnitsPerRow, or its right end has no key: here 2 + 2 + 12 + 2 +
        // 2 = 20.
        all[4] = {{u'*', u"*", 2}, {u'#', u"#", 2}, {u' ', u"", 12}, {u'+', u"+", 2}, {u'@', u"@", 2}};
        return all;
    }();
    static const std::vector<PanelKey> none;
    return row >= 0 && row < kRows ? rows[static_cast<std::size_t>(row)] : none;
}

char16_t KeyboardLayout::KeyAt(int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height || width <= 0 || height <= 0)
        return 0;
    // y is below height, so the row stays under kRows. At 240 by 80 pixels the point (30, 20)
    // gives row 100 / 80 = 1; there q spans 0 to 24 and w 24 to 48, so w is hit.
    const int row = y * kRows / height;
    int unit = 0;
    for (const PanelKey& key : Row(row)) {
        if (x >= UnitX(unit, width) && x < UnitX(unit + key.units, width))
            return key.code;
        unit += key.units;
    }
    return 0;
}

RECT KeyboardLayout::KeyRect(char16_t code, int width, int height) {
    for (int row = 0; row < kRows; ++row) {
        int unit = 0;
        for (const PanelKey& key : Row(row)) {
            if (key.code == code)
                return {UnitX(unit, width), RowTop(row, height), UnitX(unit + key.units, width),
                        RowTop(row + 1, height)};
            unit += key.units;
        }
    }
    return {};
}

InputPanel::InputPanel(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

LRESULT InputPanel::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            const RECT rect = vsd::controls::ControlRect(hwnd_);
            // The casts keep the sign: a point left of or above the panel must stay negative, so
            // that KeyAt answers 0.
            const int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam)));
            const int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lparam)));
            const char16_t key = KeyboardLayout::KeyAt(x, y, rect.right, rect.bottom);
            // A key types on release, and only if the press began on it; this test has to come
            // before pressed_ is overwritten below.
            if (message == WM_LBUTTONUP && key != 0 && key == pressed_)
                Type(key);
            pressed_ = message == WM_LBUTTONDOWN ? key : 0;
            vsd::controls::Repaint(hwnd_);
            return 0;
        }
        case vsd::controls::kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

// A key goes to the focus window as the phone's keyboard sends it: the action key as VK_RETURN, the others
// as the characters they type.
void InputPanel::Type(char16_t code) {
    const HWND focus = GetFocus();
    if (focus == nullptr)
        return;
    if (code == u'\r') {
        PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
        // Bits 30 and 31 mark a key that was down and is now going up; the low word is a repeat
        // count of 1.
        PostMessageW(focus, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
        return;
    }
    PostMessageW(focus, WM_CHAR, code, 1);
}

void InputPanel::Paint(HDC dc) {
    const RECT rect = vsd::controls::ControlRect(hwnd_);
    vsd::controls::FillColor(dc, rect, COLOR_BTNSHADOW);
    const HGDIOBJ old = SelectObject(dc, vsd::controls::SystemFont());
    SetBkMode(dc, TRANSPARENT);
    const int gap = std::max(1, vsd::gdi::Scale(1));
    for (int row = 0; row < KeyboardLayout::kRows; ++row) {
        for (const PanelKey& key : KeyboardLayout::Row(row)) {
            RECT box = KeyboardLayout::KeyRect(key.code, rect.right, rect.bottom);
            InflateRect(&box, -gap, -gap);
            const bool pressed = key.code == pressed_;
            vsd::controls::FillColor(dc, box, pressed ? COLOR_HIGHLIGHT : COLOR_WINDOW);
            SetTextColor(dc, GetSysColor(pressed ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            DrawTextW(dc, key.label, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, old);
}

int InputPanelHeight() {
    return vsd::gdi::Scale(80);
}

void ShowInputPanel(bool up) {
    // The mutex is not recursive and stays held while the window is made and moved, so the panel's
    // message handling must not call this function.
    std::lock_guard guard(g_panel_lock);
    // The window may have been destroyed since the last call; forgetting the stale handle lets a
    // new panel be made.
    if (g_panel != nullptr && !IsWindow(g_panel))
        g_panel = nullptr;
    if (!up) {
        if (g_panel != nullptr)
            ShowWindow(g_panel, SW_HIDE);
        return;
    }
    const RECT screen = vsd::window::ScreenRect();
    const int top = screen.bottom - MenuBarHeight() - InputPanelHeight();
    if (g_panel == nullptr) {
        g_panel = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kInputPanelClass, u"", WS_POPUP, 0, top,
                                  screen.right, InputPanelHeight(), nullptr, nullptr, nullptr, nullptr);
    }
    if (g_panel != nullptr)
        SetWindowPos(g_panel, nullptr, 0, top, screen.right, InputPanelHeight(),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

}  // namespace vsd::dialogs
