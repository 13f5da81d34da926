// What a report-mode list view decides, without a window: its item count, the selected and focused items
// and the selection mark, the rows in view and the scroll position, whether the vertical scroll bar is
// needed and so how wide the client area is, hit-testing, and where the keys and taps move the focus.
//
// State changes come back as a list of {item, old state, new state} in the order the control reports them
// (LVN_ITEMCHANGED): an item losing its selection or focus is reported before the one gaining it.
#pragma once

#include <set>
#include <vector>

#include "platform/core/types.h"

namespace vsd::controls {

inline constexpr UINT kStateFocused = 0x0001;   // LVIS_FOCUSED
inline constexpr UINT kStateSelected = 0x0002;  // LVIS_SELECTED
inline constexpr UINT kStateMask = kStateFocused | kStateSelected;

struct StateChange {
    int item;
    UINT old_state;
    UINT new_state;
    bool operator==(const StateChange&) const = default;
};

// The keys a list view moves with.
enum class ListKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

struct ListGeometry {
    int width = 0;  // of the window
    int height = 0;
    int border = 0;         // on each side (WS_BORDER)
    int header_height = 0;  // 0 without a column header
    int row_height = 1;
    int scroll_bar_width = 0;
};

class ListViewModel {
  public:
    explicit ListViewModel(bool single_selection) : single_selection_(single_selection) {}

    // Geometry.
    void SetGeometry(const ListGeometry& geometry);
    const ListGeometry& geometry() const { return geometry_; }
    bool HasScrollBar() const;
    int ClientWidth() const;   // the window's width without the borders and the scroll bar when shown
    int ClientHeight() const;  // without the borders
    int RowsPerPage() const;   // rows that fit entirely below the header (at least 1)
    int top_index() const { return top_; }
    int MaxTopIndex() const;
    // The row's top in client coordinates (may lie outside the client area).
    int RowTop(int item) const;

    // Items. Shrinking drops the states of the items that went, without notifications, and keeps the top
    // index in range.
    void SetItemCount(int count);
    int count() const { return count_; }

    // States. item -1 means every item. Only the bits in mask change.
    std::vector<StateChange> SetState(int item, UINT state, UINT mask);
    UINT State(int item) const;
    int focused_item() const { return focused_; }
    int selected_count() const { return static_cast<int>(selected_.size()); }
    // The next item after `start` (or from the first with -1) whose state has all of `state`'s bits.
    int NextWithState(int start, UINT state) const;
    int selection_mark() const { return mark_; }
    int SetSelectionMark(int item);  // returns the previous mark

    // Scrolling: by rows, clamped; returns the rows actually moved.
    int ScrollBy(int rows);
    // Brings an item into view with the least scrolling; a partly visible item counts as visible only when
    // partial_ok. Returns whether the view moved.
    bool EnsureVisible(int item, bool partial_ok);

    // The item under a client point, or -1 (the header, the space below the rows, outside). With full-row
    // select every x inside the client width hits; otherwise only x below `columns_width`.
    int HitTest(int x, int y, int columns_width, bool full_row) const;

    // The vertical scroll bar: arrows of `arrow` pixels at both ends of the client height, the thumb between
    // them in proportion to the rows in view (at least `arrow` long).
    struct Thumb {
        int top;
        int size;
    };
    Thumb ScrollThumb() const;
    // A tap at y on the scroll bar: a row up or down on the arrows, a page on the track. Returns the rows
    // moved.
    int TapScrollBar(int y);
    // Dragging the thumb: a tap on it grabs it where it was tapped (false elsewhere); each move of the stylus
    // puts that point of the thumb under it again and the view follows, by whole rows. Returns the rows
    // moved.
    bool GrabThumb(int y);
    int DragThumb(int y);
    void ReleaseThumb() { grab_ = -1; }
    bool thumb_grabbed() const { return grab_ >= 0; }

    // User actions: a tap on an item selects and focuses it and makes it the mark; a key moves the focus
    // from the focused item, selecting the new one, and scrolls it into view.
    std::vector<StateChange> Tap(int item);
    std::vector<StateChange> Key(ListKey key);

  private:
    std::vector<StateChange> SelectOnly(int item);
    void ClampTop();

    bool single_selection_;
    ListGeometry geometry_;
    int count_ = 0;
    int top_ = 0;
    int focused_ = -1;
    int mark_ = -1;
    int grab_ = -1;  // where the thumb was grabbed, from its top; -1 when it is not
    std::set<int> selected_;
};

}  // namespace vsd::controls
