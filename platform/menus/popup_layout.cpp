/*
 * Works out the geometry of a popup menu and what its items answer, from the items and their
 * measured text widths. The constructor lays the rows out once; Row reads them back, and HitTest
 * and the painting code rely on it. Items are passed as indices, with -1 for none. After
 * construction only the highlight changes.
 */
#include "platform/menus/popup_layout.h"

#include <algorithm>

namespace vsd::menus {

PopupLayout::PopupLayout(std::vector<MenuItem> items, const std::vector<int>& text_widths,
                         const PopupMetrics& metrics)
    : items_(std::move(items)), metrics_(metrics) {
    int widest = 0;
    int top = metrics.border;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        tops_.push_back(top);
        top += (items_[i].flags & MF_SEPARATOR) ? metrics.separator_height : metrics.item_height;
        if (i < text_widths.size())
            widest = std::max(widest, text_widths[i]);
    }
    width_ = widest + 2 * metrics.text_margin + 2 * metrics.border;
    height_ = top + metrics.border;
}

std::pair<int, int> PopupLayout::Row(int item) const {
    if (item < 0 || item >= static_cast<int>(items_.size()))
        return {0, 0};
    const auto i = static_cast<std::size_t>(item);
    // A row ends where the next begins, the last one at the bottom border. With the default
    // metrics two plain items have tops 1 and 19 and a height of 38, so the last row is 37 - 19 =
    // 18 high.
    const int bottom = i + 1 < tops_.size() ? tops_[i + 1] : height_ - metrics_.border;
    return {tops_[i], bottom - tops_[i]};
}

int PopupLayout::HitTest(int x, int y) const {
    if (x < metrics_.border || x >= width_ - metrics_.border)
        return -1;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const auto [top, height] = Row(i);
        if (y >= top && y < top + height)
            return (items_[static_cast<std::size_t>(i)].flags & MF_SEPARATOR) ? -1 : i;
    }
    return -1;
}

POINT PopupLayout::Place(POINT point, UINT flags, const RECT& screen) const {
    LONG x = point.x;
    LONG y = point.y;
    if (flags & kAlignCenter)
        x -= width_ / 2;
    else if (flags & kAlignRight)
        x -= width_;
    if (flags & kAlignVCenter)
        y -= height_ / 2;
    else if (flags & kAlignBottom)
        y -= height_;
    // Flip to the other side of the point, then keep it on the screen.
    if (x + width_ > screen.right && !(flags & (kAlignCenter | kAlignRight)))
        x = point.x - width_;
    // On a screen ending at 320, a popup 100 high at y 250 would reach 350, so it opens upwards
    // from 150.
    if (y + height_ > screen.bottom && !(flags & (kAlignVCenter | kAlignBottom)))
        y = point.y - height_;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A popup wider than the screen starts at its left edge.
    x = std::clamp<LONG>(x, screen.left, std::max<LONG>(screen.left, screen.right - width_));
    y = std::clamp<LONG>(y, screen.top, std::max<LONG>(screen.top, screen.bottom - height_));
    return {x, y};
}

void PopupLayout::Move(bool down) {
    const int n = static_cast<int>(items_.size());
    int at = highlighted_;
    // At most one full round, so a menu with nothing selectable ends the loop and keeps its
    // highlight. Moving up from item 0 of 3 gives (-1 + 3) % 3 = 2.
    for (int step = 0; step < n; ++step) {
        if (at < 0)
            at = down ? 0 : n - 1;
        else
            at = ((at + (down ? 1 : -1)) % n + n) % n;
        if (items_[static_cast<std::size_t>(at)].Selectable()) {
            highlighted_ = at;
            return;
        }
    }
}

UINT PopupLayout::Choose(int item) const {
    if (item < 0 || item >= static_cast<int>(items_.size()))
        return 0;
    const auto& it = items_[static_cast<std::size_t>(item)];
    return (it.Selectable() && !(it.flags & MF_POPUP)) ? it.id : 0;
}

HMENU PopupLayout::SubmenuOf(int item) const {
    if (item < 0 || item >= static_cast<int>(items_.size()))
        return nullptr;
    const auto& it = items_[static_cast<std::size_t>(item)];
    return (it.Selectable() && (it.flags & MF_POPUP)) ? it.submenu : nullptr;
}

}  // namespace vsd::menus
