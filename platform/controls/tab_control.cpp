/*
 * Keeps the titles and the selected index of a row of tabs, and leaves their positions to strip_.
 * Handle passes changes of the titles or the width to Measure, which hands new text widths to the
 * strip; taps and arrow keys end in Select, which talks to the parent. Paint and Tap both go by
 * the strip's layout, so Measure has to follow each change of titles_ before either runs.
 */
#include "platform/controls/tab_control.h"

#include <algorithm>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"
#include "platform/gdi/surface.h"

namespace vsd::controls {

TabControl::TabControl(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

// Measures the titles in the control's font on a memory DC and gives the widths to strip_. SetTabs
// just keeps the first tab in range, so the selected tab is brought into view afterwards.
void TabControl::Measure() {
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, ControlFont(hwnd_));
    std::vector<int> widths;
    for (const auto& title : titles_) {
        SIZE extent{};
        GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &extent);
        widths.push_back(extent.cx);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    width_ = ControlRect(hwnd_).right;
    strip_.SetTabs(widths, vsd::gdi::Scale(5), width_, vsd::gdi::Scale(13));
    strip_.EnsureVisible(selected_);
}

// Answers the previous index, or -1 for an index out of range. Taps and keys pass notify as true,
// TCM_SETCURSEL as false, so a program's own change is not reported back to it. Selecting the
// current tab again sends nothing.
LRESULT TabControl::Select(int index, bool notify) {
    const int previous = selected_;
    if (index < 0 || index >= static_cast<int>(titles_.size()))
        return -1;
    if (notify && index != selected_) {
        NMHDR header{};
        if (NotifyParent(hwnd_, TCN_SELCHANGING, &header))
            return previous;  // the parent keeps the current tab
    }
    // Set between the two notifications: a parent that sends TCM_GETCURSEL sees the old tab during
    // TCN_SELCHANGING and the new one during TCN_SELCHANGE.
    selected_ = index;
    strip_.EnsureVisible(index);
    Repaint(hwnd_);
    if (notify && index != previous) {
        NMHDR header{};
        NotifyParent(hwnd_, TCN_SELCHANGE, &header);
    }
    return previous;
}

void TabControl::Tap(int x) {
    const TabHit hit = strip_.HitTest(x);
    if (hit.kind == TabHit::kTab) {
        Select(hit.index, true);
    } else if (hit.kind != TabHit::kNone) {
        strip_.Scroll(hit.kind == TabHit::kScrollBack ? -1 : 1);
        Repaint(hwnd_);
    }
}

LRESULT TabControl::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // width_ starts at -1, so the first message measures; later ones do so when the window's width
    // has changed.
    if (ControlRect(hwnd_).right != width_)
        Measure();
    switch (message) {
        case TCM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const TCITEMW*>(lparam);
            if (!item)
                return -1;
            // An index past the end appends: 99 with three tabs becomes 3.
            const auto at = std::min<std::size_t>(wparam, titles_.size());
            titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(at),
                           (item->mask & TCIF_TEXT) && item->pszText ? WString(item->pszText) : WString());
            // Inserted at the same index as the title, so the two vectors stay parallel.
            params_.insert(params_.begin() + static_cast<std::ptrdiff_t>(at), item->lParam);
            // Keeps the selection on the same tab: with tab 1 selected, an insertion at 0 makes it
            // 2. The first tab put into an empty control becomes the selected one, without a
            // notification.
            if (selected_ >= static_cast<int>(at))
                ++selected_;
            if (selected_ < 0)
                selected_ = 0;
            Measure();
            Repaint(hwnd_);
            return static_cast<LRESULT>(at);
        }
        case TCM_DELETEALLITEMS:
            titles_.clear();
            params_.clear();
            selected_ = -1;
            Measure();
            Repaint(hwnd_);
            return TRUE;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case TCM_GETITEMCOUNT:
            return static_cast<LRESULT>(titles_.size());
        case TCM_GETCURSEL:
            return selected_;
        case TCM_SETCURSEL:
            return Select(static_cast<int>(wparam), false);
        case WM_SIZE:
            Measure();
            return 0;
        case WM_LBUTTONDOWN:
            // The cast to SHORT keeps the sign: a low word of 0xFFFF is x = -1, which HitTest
            // rejects, and not 65535.
            Tap(static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam))));
            return 0;
        case WM_KEYDOWN:
            if (wparam == VK_LEFT || wparam == VK_RIGHT)
                Select(std::clamp(selected_ + (wparam == VK_LEFT ? -1 : 1), 0,
                                  static_cast<int>(titles_.size()) - 1),
                       true);
            return 0;
        case kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefaultProcedure(hwnd_, message, wparam, lparam);
    }
}

void TabControl::Paint(HDC dc) {
    const RECT rect = ControlRect(hwnd_);
    FillColor(dc, rect, COLOR_BTNFACE);
    // At least one pixel, so the lines do not vanish at a small scale.
    const int one = std::max(1, vsd::gdi::Scale(1));
    const bool bottom = (GetWindowLongW(hwnd_, GWL_STYLE) & TCS_BOTTOM) != 0;
    // The line the tabs hang from (or stand on); the selected tab opens it.
    const RECT edge =
        bottom ? RECT{0, 0, rect.right, one} : RECT{0, rect.bottom - one, rect.right, rect.bottom};
    FillColor(dc, edge, COLOR_WINDOWFRAME);
    const HGDIOBJ old = SelectObject(dc, ControlFont(hwnd_));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (const TabSpan& span : strip_.Visible()) {
        // Each tab touches the edge line and stays two line widths short of the opposite side.
        RECT tab{span.left, bottom ? 0 : 2 * one, span.left + span.width,
                 bottom ? rect.bottom - 2 * one : rect.bottom};
        const bool selected = span.index == selected_;
        if (selected) {
            FillColor(dc, tab, COLOR_WINDOW);
            tab.top = bottom ? 0 : tab.top;
        }
        FrameRect(dc, &tab, GetSysColorBrush(COLOR_WINDOWFRAME));
        if (selected) {
            // Paints over the edge line between the tab's side borders, so the selected tab runs
            // into the page beside it.
            const RECT open = bottom ? RECT{tab.left + one, 0, tab.right - one, one}
                                     : RECT{tab.left + one, tab.bottom - one, tab.right - one, tab.bottom};
            FillColor(dc, open, COLOR_WINDOW);
        }
        const WString& title = titles_[static_cast<std::size_t>(span.index)];
        RECT label = tab;
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &label,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    // The arrow width must equal the one Measure gives the strip, or taps would miss the drawn
    // buttons. At scale 1 in a strip 240 wide, back covers 214 to 227 and forward 227 to 240, as
    // in HitTest.
    if (strip_.Overflows()) {
        const int arrow = vsd::gdi::Scale(13);
        const RECT back{rect.right - 2 * arrow, 0, rect.right - arrow, rect.bottom};
        const RECT forward{rect.right - arrow, 0, rect.right, rect.bottom};
        for (const RECT& button : {back, forward}) {
            FillColor(dc, button, COLOR_BTNFACE);
            FrameRect(dc, &button, GetSysColorBrush(COLOR_WINDOWFRAME));
        }
        DrawTextW(dc, u"<", 1, const_cast<RECT*>(&back), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        DrawTextW(dc, u">", 1, const_cast<RECT*>(&forward), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
}

}  // namespace vsd::controls
