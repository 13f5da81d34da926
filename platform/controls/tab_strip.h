// The layout of a tab control's strip, without a window: each tab as wide as its text plus padding, laid
// out from the left; when they do not fit, the strip scrolls by whole tabs and two arrow buttons take its
// right end. Hit-testing answers a tab or an arrow.
#pragma once

#include <vector>

#include "platform/core/types.h"

namespace vsd::controls {

struct TabSpan {
    int index;
    int left;
    int width;
};

struct TabHit {
    enum Kind { kNone, kTab, kScrollBack, kScrollForward };
    Kind kind = kNone;
    int index = -1;
    bool operator==(const TabHit&) const = default;
};

class TabStrip {
  public:
    // `widths`: each tab's text width; `padding` on each side of a text; `arrow_width` of one arrow.
    void SetTabs(std::vector<int> text_widths, int padding, int width, int arrow_width);
    int count() const { return static_cast<int>(widths_.size()); }
    bool Overflows() const;
    int first() const { return first_; }
    // The tabs in view, left to right, clipped to the part left of the arrows.
    std::vector<TabSpan> Visible() const;
    TabHit HitTest(int x) const;
    // Scrolls by whole tabs so that `index` is fully in view.
    void EnsureVisible(int index);
    void Scroll(int tabs);  // clamped

  private:
    int Available() const;
    int LastFirst() const;  // the largest first tab that still fills the strip
    std::vector<int> widths_;
    int width_ = 0;
    int arrow_width_ = 0;
    int first_ = 0;
};

}  // namespace vsd::controls
