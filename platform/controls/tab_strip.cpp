/*
 * Computes which tabs show and where from the stored widths and first_, the index of the leftmost
 * tab in view. SetTabs replaces the widths; EnsureVisible and Scroll move first_. Visible and
 * HitTest share one layout, so what is drawn is what a tap finds.
 */
#include "platform/controls/tab_strip.h"

#include <algorithm>
#include <numeric>

namespace vsd::controls {

// A text of 30 with padding 5 makes a tab of 40. first_ is clamped because there may now be fewer
// tabs.
void TabStrip::SetTabs(std::vector<int> text_widths, int padding, int width, int arrow_width) {
    widths_.clear();
    for (const int w : text_widths)
        widths_.push_back(std::max(0, w) + 2 * padding);
    width_ = std::max(0, width);
    arrow_width_ = std::max(0, arrow_width);
    first_ = std::clamp(first_, 0, LastFirst());
}

bool TabStrip::Overflows() const {
    return std::accumulate(widths_.begin(), widths_.end(), 0LL) > width_;
}

int TabStrip::Available() const {
    return Overflows() ? std::max(0, width_ - 2 * arrow_width_) : width_;
}

// Walks back from the last tab while whole tabs fit. Five tabs of 40 in a width of 120 with arrows
// of 13 leave 94, which holds two, so the answer is 3. If even the last tab is too wide, it is
// still the answer.
int TabStrip::LastFirst() const {
    if (!Overflows())
        return 0;
    long long room = Available();
    int first = count();
    while (first > 0 && room >= widths_[static_cast<std::size_t>(first - 1)]) {
        room -= widths_[static_cast<std::size_t>(first - 1)];
        --first;
    }
    return std::min(first, count() - 1);
}

std::vector<TabSpan> TabStrip::Visible() const {
    std::vector<TabSpan> spans;
    const int available = Available();
    int left = 0;
    for (int i = first_; i < count() && left < available; ++i) {
        const int w = widths_[static_cast<std::size_t>(i)];
        // The last tab in view may be cut: with 94 available, the third tab of 40 gets 14.
        spans.push_back({i, left, std::min(w, available - left)});
        left += w;
    }
    return spans;
}

TabHit TabStrip::HitTest(int x) const {
    if (x < 0 || x >= width_)
        return {};
    if (Overflows() && x >= Available())
        return {x < Available() + arrow_width_ ? TabHit::kScrollBack : TabHit::kScrollForward, -1};
    for (const auto& span : Visible()) {
        if (x >= span.left && x < span.left + span.width)
            return {TabHit::kTab, span.index};
    }
    return {};
}

void TabStrip::EnsureVisible(int index) {
    if (index < 0 || index >= count())
        return;
    if (index < first_) {
        first_ = index;
        return;
    }
    // Move the first tab forward until `index` ends inside the strip.
    for (;;) {
        long long right = 0;
        for (int i = first_; i <= index; ++i)
            right += widths_[static_cast<std::size_t>(i)];
        // Stopping at `index` itself ends the loop for a tab wider than the strip.
        if (right <= Available() || first_ == index)
            return;
        ++first_;
    }
}

void TabStrip::Scroll(int tabs) {
    first_ = std::clamp(first_ + tabs, 0, LastFirst());
}

}  // namespace vsd::controls
