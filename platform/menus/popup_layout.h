// What a popup menu decides, without a window: the rows of its items (separators thinner), where it opens
// on the screen, which item the keys and taps highlight, and what choosing one answers.
#pragma once

#include <vector>

#include "platform/menus/menu_store.h"

namespace vsd::menus {

// TrackPopupMenu placement flags.
inline constexpr UINT kAlignCenter = 0x0004;   // TPM_CENTERALIGN
inline constexpr UINT kAlignRight = 0x0008;    // TPM_RIGHTALIGN
inline constexpr UINT kAlignVCenter = 0x0010;  // TPM_VCENTERALIGN
inline constexpr UINT kAlignBottom = 0x0020;   // TPM_BOTTOMALIGN

struct PopupMetrics {
    int item_height = 18;
    int separator_height = 7;
    int text_margin = 8;  // on each side of the text
    int border = 1;
};

class PopupLayout {
  public:
    // `text_widths`: each item's text width in pixels.
    PopupLayout(std::vector<MenuItem> items, const std::vector<int>& text_widths,
                const PopupMetrics& metrics);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<MenuItem>& items() const { return items_; }
    // The item's row in the popup's client coordinates: top and height.
    std::pair<int, int> Row(int item) const;
    int HitTest(int x, int y) const;  // -1 outside the items or on a separator

    // Where the popup's top left goes for a TrackPopupMenu at `point` with `flags`, kept on `screen`
    // (flipped to the other side of the point when it does not fit).
    POINT Place(POINT point, UINT flags, const RECT& screen) const;

    // Highlighting: the next selectable item down (or up), wrapping; -1 when none can be chosen.
    int highlighted() const { return highlighted_; }
    void Highlight(int item) { highlighted_ = item; }
    void Move(bool down);
    // The command a tap or the action key on the item chooses; 0 for a disabled item, a separator or a
    // popup item (whose submenu opens instead).
    UINT Choose(int item) const;
    // The submenu a tap, the action key or the right arrow on the item opens; null when it opens none.
    HMENU SubmenuOf(int item) const;

  private:
    std::vector<MenuItem> items_;
    std::vector<int> tops_;
    PopupMetrics metrics_;
    int width_ = 0;
    int height_ = 0;
    int highlighted_ = -1;
};

}  // namespace vsd::menus
