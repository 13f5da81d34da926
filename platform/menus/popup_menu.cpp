// Tracking a popup menu: its window, its own message loop and what ends it.
#include "platform/menus/popup_menu.h"

#include <memory>
#include <utility>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/gdi/surface.h"
#include "platform/menus/menus.h"

namespace vsd::menus {

namespace {

constexpr const char16_t* kPopupClass = u"#32768";

// Registers the window class during static initialization, before Track creates a window of it;
// the value itself only gives the lambda something to initialize.
const bool g_registered = [] {
    vsd::controls::RegisterControlClass<PopupMenuWindow>(kPopupClass);
    return true;
}();

PopupMetrics Metrics() {
    // The values follow the field order of PopupMetrics: item height, separator height, text
    // margin, border. The border stays at least 1 pixel however small the scale is.
    return {vsd::gdi::Scale(20), vsd::gdi::Scale(7), vsd::gdi::Scale(12), std::max(1, vsd::gdi::Scale(1))};
}

}  // namespace

PopupLayout MeasurePopup(HMENU menu) {
    // A handle that is no menu is measured as an empty menu.
    const auto items = ItemsOf(menu).value_or(std::vector<MenuItem>{});
    std::vector<int> widths;
    // A memory device context is enough to measure with; the window cannot be used, as its size
    // depends on the result. The font must be the one Paint selects, or the widths would not fit
    // the drawn text.
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, vsd::controls::SystemFont());
    for (const auto& item : items) {
        SIZE extent{};
        GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &extent);
        widths.push_back(extent.cx);
    }
    // The old font goes back first, as a device context should not be deleted with a foreign
    // object selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    return PopupLayout(items, widths, Metrics());
}

// `lpCreateParams` is the address of the layout that Track keeps as a local variable, so the
// window must not outlive that call.
PopupMenuWindow::PopupMenuWindow(HWND hwnd, const CREATESTRUCTW& create)
    : hwnd_(hwnd), layout_(static_cast<PopupLayout*>(create.lpCreateParams)) {}

// Input handlers do not end the menu themselves. They record the outcome in `result`,
// `open_submenu` and `close_all`, which Track's loop looks at between messages. An empty `result`
// means still open, 0 dismissed, anything else the chosen command.
LRESULT PopupMenuWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE: {
            // The casts to SHORT keep the sign: 0xFFFF is -1, a point just left of the window, and
            // not 65535.
            const int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam)));
            const int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lparam)));
            // A point outside the rows or on a separator gives -1, which clears the highlight.
            layout_->Highlight(layout_->HitTest(x, y));
            vsd::controls::Repaint(hwnd_);
            return 0;
        }
        case WM_LBUTTONUP: {
            const int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam)));
            const int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lparam)));
            const int item = layout_->HitTest(x, y);
            if (item >= 0)
                Choose(item);
            return 0;
        }
        case WM_KEYDOWN:
            if (wparam == VK_DOWN || wparam == VK_UP) {
                layout_->Move(wparam == VK_DOWN);
                vsd::controls::Repaint(hwnd_);
            } else if (wparam == VK_RETURN) {
                Choose(layout_->highlighted());
            } else if (wparam == VK_RIGHT && layout_->SubmenuOf(layout_->highlighted())) {
                // With nothing highlighted the index is -1, for which SubmenuOf answers null, so
                // the key does nothing.
                open_submenu = layout_->highlighted();
            } else if (wparam == VK_ESCAPE || wparam == VK_LEFT) {
                result = 0;  // this menu only: the one it opened from stays
            } else if (wparam == VK_TEND) {
                result = 0;
                close_all = true;
            }
            return 0;
        case vsd::controls::kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

// The submenu is asked for first, because the layout's Choose answers 0 for a popup item. A
// disabled item gives neither a submenu nor a command, so the menu stays open.
void PopupMenuWindow::Choose(int item) {
    if (layout_->SubmenuOf(item)) {
        open_submenu = item;
    } else if (const UINT command = layout_->Choose(item); command != 0) {
        result = command;
    }
}

void PopupMenuWindow::Paint(HDC dc) {
    const RECT rect{0, 0, layout_->width(), layout_->height()};
    vsd::controls::FillColor(dc, rect, COLOR_MENU);
    FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
    const HGDIOBJ old = SelectObject(dc, vsd::controls::SystemFont());
    SetBkMode(dc, TRANSPARENT);
    const auto metrics = Metrics();
    for (int i = 0; i < static_cast<int>(layout_->items().size()); ++i) {
        const MenuItem& item = layout_->items()[static_cast<std::size_t>(i)];
        const auto [top, height] = layout_->Row(i);
        const RECT row{metrics.border, top, rect.right - metrics.border, top + height};
        if (item.flags & MF_SEPARATOR) {
            // A line as thick as the border, halfway down the row and inset by half the text
            // margin on both sides.
            vsd::controls::FillColor(dc,
                                     {row.left + metrics.text_margin / 2, top + height / 2,
                                      row.right - metrics.text_margin / 2, top + height / 2 + metrics.border},
                                     COLOR_BTNSHADOW);
            continue;
        }
        const bool highlighted = i == layout_->highlighted();
        if (highlighted)
            vsd::controls::FillColor(dc, row, COLOR_HIGHLIGHT);
        // Being disabled wins over being highlighted: such an item keeps its gray text even on the
        // highlight color.
        SetTextColor(dc,
                     GetSysColor(!item.Selectable() ? COLOR_GRAYTEXT
                                                    : (highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT)));
        RECT label{row.left + metrics.text_margin, row.top, row.right - metrics.text_margin, row.bottom};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &label,
                  DT_SINGLELINE | DT_VCENTER);
        if (item.flags & MF_POPUP) {
            // A small arrow at the right: this item opens a submenu.
            const int s = std::max(2, metrics.text_margin / 4);
            const int ax = row.right - metrics.text_margin / 2 - s;
            const int ay = (row.top + row.bottom) / 2;
            const HGDIOBJ pen = SelectObject(dc, GetStockObject(highlighted ? WHITE_PEN : BLACK_PEN));
            // Vertical strokes that shrink towards the right. LineTo leaves out its end point,
            // hence the + 1: for s = 3 the strokes are 7, 5, 3 and 1 pixels high.
            for (int i = 0; i <= s; ++i) {
                MoveToEx(dc, ax + i, ay - s + i, nullptr);
                LineTo(dc, ax + i, ay + s - i + 1);
            }
            SelectObject(dc, pen);
        }
        if (item.flags & MF_CHECKED) {
            // A tick left of the text.
            const int cx = row.left + metrics.text_margin / 2;
            const int cy = (row.top + row.bottom) / 2;
            const int s = std::max(2, metrics.text_margin / 4);
            const HGDIOBJ pen = SelectObject(dc, GetStockObject(highlighted ? WHITE_PEN : BLACK_PEN));
            // A short stroke down to the right, then a longer one up; the extra 1 again makes up
            // for the end point LineTo leaves out.
            MoveToEx(dc, cx - s, cy, nullptr);
            LineTo(dc, cx, cy + s);
            LineTo(dc, cx + s + 1, cy - s - 1);
            SelectObject(dc, pen);
        }
    }
    SelectObject(dc, old);
}

}  // namespace vsd::menus

namespace vsd::menus {
namespace {

// What one level of menus reports to the level that opened it. Both fields at their defaults mean
// that only this level was dismissed and its parent goes on.
struct Tracked {
    UINT command = 0;
    bool close_all = false;  // dismissed by a tap outside every open menu, or the end key
};

// Tracks one popup menu until a command is chosen or it is dismissed; a submenu it opens is tracked the same
// way beside it. A tap on the menu it opened from (`parent`) closes it and goes on to that menu.
Tracked Track(HMENU menu, UINT flags, POINT point, HWND owner, HWND parent) {
    auto layout = MeasurePopup(menu);
    const POINT at = layout.Place(point, flags, vsd::window::ScreenRect());
    const HWND popup =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, u"", WS_POPUP | WS_VISIBLE, at.x, at.y,
                        layout.width(), layout.height(), owner, nullptr, nullptr, &layout);
    // Reported as closing everything, so a submenu that cannot be created also ends the menus it
    // was opened from.
    if (!popup)
        return {0, true};
    auto* window = reinterpret_cast<PopupMenuWindow*>(GetWindowLongPtrW(popup, 0));
    Tracked tracked;
    // The menu's own loop: its keys and taps go to it; a tap anywhere else dismisses it.
    while (window && !window->result && IsWindow(popup)) {
        if (window->open_submenu >= 0) {
            // The request is reset as it is read; otherwise the submenu would open again as soon
            // as it was dismissed.
            const int item = std::exchange(window->open_submenu, -1);
            const auto [top, height] = layout.Row(item);
            // Beside the item on the right, else on the left where the screen ends.
            const HMENU submenu = layout.SubmenuOf(item);
            // The submenu is measured before it opens. With this menu at x 100 and 80 wide, a
            // submenu 90 wide would reach 270; on a screen ending at 240 it is right-aligned at
            // 100 instead and covers 10 to 100.
            const bool fits =
                at.x + layout.width() + MeasurePopup(submenu).width() <= vsd::window::ScreenRect().right;
            // This loop stands still while the nested one runs, so only the innermost menu gets
            // the keys. The row's top lines the submenu up with the item that opened it.
            const Tracked inner = Track(submenu, fits ? 0 : kAlignRight,
                                        {fits ? at.x + layout.width() : at.x, at.y + top}, owner, popup);
            // A command or a full dismissal ends this level too and is handed up unchanged. If
            // just the submenu was dismissed, this menu carries on.
            if (inner.command != 0 || inner.close_all) {
                tracked = inner;
                break;
            }
            continue;
        }
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // GetMessageW has taken the quit message off the queue, so it is posted again for the
            // application's own loop, and all open menus close.
            PostQuitMessage(static_cast<int>(msg.wParam));
            tracked.close_all = true;
            break;
        }
        // Keys are taken from whichever window they were meant for: key presses go to the popup,
        // which is shown without being activated, while releases and characters are dropped so
        // that the owner does not act on them.
        if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR) {
            if (msg.message == WM_KEYDOWN)
                SendMessageW(popup, WM_KEYDOWN, msg.wParam, msg.lParam);
            continue;
        }
        // A tap on the parent menu is posted again, and the parent's loop handles it once this
        // call has returned. A tap elsewhere closes every level and is used up: the window under
        // it does not receive it.
        if ((msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) && msg.hwnd != popup) {
            if (parent != nullptr && msg.hwnd == parent)
                PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
            else
                tracked.close_all = true;
            window->result = 0;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (window && window->result && *window->result != 0)
        tracked.command = *window->result;
    if (window && window->close_all)
        tracked.close_all = true;
    // The window may already have been destroyed while the loop ran. If not, it must go before
    // `layout`, which it points to, leaves scope.
    if (IsWindow(popup))
        DestroyWindow(popup);
    return tracked;
}

}  // namespace
}  // namespace vsd::menus

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS*) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // A null owner is allowed; the choice then shows only in the return value.
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const UINT command = vsd::menus::Track(menu, flags, {x, y}, owner, nullptr).command;
    // The caller gets the command id itself, and nothing is posted to the owner.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(command);
    // Posted rather than sent, so the owner handles the command after the popup is gone. Only the
    // low 16 bits of the id fit into the message: 0x12345 would arrive as 0x2345.
    if (command != 0 && owner)
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
    return command != 0 ? TRUE : FALSE;
}

// The reserved value and the rectangle are accepted but have no effect.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
