/*
 * Tracks which rows of a list are selected, focused or marked and which row is at the top. Page
 * size, scroll limit and scroll bar are computed on demand from the geometry and the item count,
 * so both setters end by clamping the top row to the new limit. Taps and keys pass through
 * SelectOnly into SetState, which edits the states and returns the changes for the caller to
 * report.
 */
#include "platform/controls/list_view_model.h"

#include <algorithm>
#include <map>

namespace vsd::controls {

void ListViewModel::SetGeometry(const ListGeometry& geometry) {
    geometry_ = geometry;
    // RowsPerPage and HitTest divide by the row height, so it is kept at 1 or more.
    geometry_.row_height = std::max(1, geometry.row_height);
    ClampTop();
}

int ListViewModel::ClientHeight() const {
    return std::max(0, geometry_.height - 2 * geometry_.border);
}

bool ListViewModel::HasScrollBar() const {
    // Widened before multiplying, because a huge count times the row height can exceed an int.
    // Only heights enter the test, so ClientWidth can depend on it without a cycle.
    const long long rows_height = static_cast<long long>(count_) * geometry_.row_height;
    return rows_height > ClientHeight() - geometry_.header_height;
}

int ListViewModel::ClientWidth() const {
    const int inner = geometry_.width - 2 * geometry_.border;
    return std::max(0, inner - (HasScrollBar() ? geometry_.scroll_bar_width : 0));
}

int ListViewModel::RowsPerPage() const {
    return std::max(1, (ClientHeight() - geometry_.header_height) / geometry_.row_height);
}

int ListViewModel::MaxTopIndex() const {
    return std::max(0, count_ - RowsPerPage());
}

int ListViewModel::RowTop(int item) const {
    return geometry_.header_height + (item - top_) * geometry_.row_height;
}

void ListViewModel::ClampTop() {
    top_ = std::clamp(top_, 0, MaxTopIndex());
}

void ListViewModel::SetItemCount(int count) {
    count_ = std::max(0, count);
    // The set is sorted, so everything from the new count upwards belongs to rows that are gone:
    // with a count of 5, items 5 and up are dropped.
    selected_.erase(selected_.lower_bound(count_), selected_.end());
    if (focused_ >= count_)
        focused_ = -1;
    if (mark_ >= count_)
        mark_ = -1;
    ClampTop();
}

UINT ListViewModel::State(int item) const {
    UINT state = 0;
    // focused_ is -1 when nothing has the focus; the second test keeps State(-1) from reporting it
    // as focused.
    if (item == focused_ && item >= 0)
        state |= kStateFocused;
    if (selected_.count(item))
        state |= kStateSelected;
    return state;
}

int ListViewModel::NextWithState(int start, UINT state) const {
    for (int i = std::max(0, start + 1); i < count_; ++i) {
        // Every requested bit must be present, so a state of 0 matches the very next item.
        if ((State(i) & state) == state)
            return i;
    }
    return -1;
}

int ListViewModel::SetSelectionMark(int item) {
    const int previous = mark_;
    mark_ = (item >= 0 && item < count_) ? item : -1;
    return previous;
}

std::vector<StateChange> ListViewModel::SetState(int item, UINT state, UINT mask) {
    mask &= kStateMask;
    state &= mask;
    if (item == -1) {
        // Every item: clearing walks what is set; selecting all is refused in a single-selection list.
        std::vector<StateChange> changes;
        if ((mask & kStateSelected) && !(state & kStateSelected)) {
            // Walks a copy, since erasing from the set while iterating over it would invalidate
            // the loop's iterator. Both states are read before the erase.
            for (const int i : std::vector<int>(selected_.begin(), selected_.end()))
                changes.push_back({i, State(i), State(i) & ~kStateSelected}), selected_.erase(i);
        } else if ((mask & kStateSelected) && !single_selection_) {
            for (int i = 0; i < count_; ++i) {
                if (!selected_.count(i)) {
                    const UINT old = State(i);
                    selected_.insert(i);
                    changes.push_back({i, old, State(i)});
                }
            }
        }
        // With -1 the focus can only be cleared, not set. An item losing both states here is
        // reported twice: 3 to 1 for the selection, then 1 to 0 for the focus.
        if ((mask & kStateFocused) && !(state & kStateFocused) && focused_ >= 0) {
            const int i = focused_;
            const UINT old = State(i);
            focused_ = -1;
            changes.push_back({i, old, State(i)});
        }
        return changes;
    }
    if (item < 0 || item >= count_)
        return {};
    // What the others lose first, merged per item, then the item itself.
    std::map<int, UINT> losses;
    // Losses are only collected here and applied in the next loop, so selected_ is not modified
    // while being walked. In a single-selection list where item 2 has both states, giving both to
    // item 5 yields {2, 3, 0} and then {5, 0, 3}.
    if ((state & kStateSelected) && single_selection_) {
        for (const int i : selected_) {
            if (i != item)
                losses[i] |= kStateSelected;
        }
    }
    if ((state & kStateFocused) && focused_ >= 0 && focused_ != item)
        losses[focused_] |= kStateFocused;
    std::vector<StateChange> changes;
    for (const auto& [other, lost] : losses) {
        const UINT old = State(other);
        if (lost & kStateSelected)
            selected_.erase(other);
        if (lost & kStateFocused)
            focused_ = -1;
        changes.push_back({other, old, State(other)});
    }
    const UINT old = State(item);
    // Bits outside the mask keep their old value; bits inside it come from state. A focused item
    // (1) given state 2 with mask 2 ends at 3, but with mask 3 it ends at 2 and loses the focus.
    const UINT wanted = (old & ~mask) | state;
    if (wanted & kStateSelected)
        selected_.insert(item);
    else
        selected_.erase(item);
    if (wanted & kStateFocused)
        focused_ = item;
    else if (focused_ == item)
        focused_ = -1;
    if (wanted != old)
        changes.push_back({item, old, wanted});
    return changes;
}

int ListViewModel::ScrollBy(int rows) {
    const int before = top_;
    // The sum is formed in long long so that a large step cannot overflow before the clamp.
    top_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(top_) + rows, 0, MaxTopIndex()));
    return top_ - before;
}

bool ListViewModel::EnsureVisible(int item, bool partial_ok) {
    if (item < 0 || item >= count_)
        return false;
    const int before = top_;
    const int rows = RowsPerPage();
    if (item < top_) {
        top_ = item;
    } else if (item >= top_ + rows) {
        // With a header of 20, rows of 20 and a client height of 90, three rows fit whole and row
        // 3 starts at 80. It counts as visible if partial_ok is set; otherwise the top moves to 3
        // - 3 + 1 = 1.
        const bool partly_visible = RowTop(item) < ClientHeight();
        if (!(partial_ok && partly_visible))
            top_ = item - rows + 1;
    }
    ClampTop();
    return top_ != before;
}

ListViewModel::Thumb ListViewModel::ScrollThumb() const {
    const int arrow = geometry_.scroll_bar_width;
    const int track = std::max(0, ClientHeight() - 2 * arrow);
    if (count_ <= 0 || !HasScrollBar())
        return {arrow, track};
    const long long rows = RowsPerPage();
    // The thumb takes the same share of the track as the page does of the items, but is no shorter
    // than an arrow unless the track itself is. A track of 160 with 25 of 100 rows in view gives
    // 40.
    const int size = std::clamp(static_cast<int>(track * rows / count_), std::min(arrow, track), track);
    const int max_top = MaxTopIndex();
    const int top = max_top > 0 ? static_cast<int>(static_cast<long long>(track - size) * top_ / max_top) : 0;
    return {arrow + top, size};
}

int ListViewModel::TapScrollBar(int y) {
    const int arrow = geometry_.scroll_bar_width;
    // Regions are tested from the outside in: arrows, then the track on either side of the thumb.
    // A tap on the thumb itself falls through and moves nothing.
    const Thumb thumb = ScrollThumb();
    if (y < arrow)
        return ScrollBy(-1);
    if (y >= ClientHeight() - arrow)
        return ScrollBy(1);
    if (y < thumb.top)
        return ScrollBy(-RowsPerPage());
    if (y >= thumb.top + thumb.size)
        return ScrollBy(RowsPerPage());
    return 0;
}

bool ListViewModel::GrabThumb(int y) {
    const Thumb thumb = ScrollThumb();
    // Stores the distance from the thumb's top to the tap, which DragThumb subtracts again. A miss
    // stores -1 and so also ends an earlier grab.
    grab_ = HasScrollBar() && y >= thumb.top && y < thumb.top + thumb.size ? y - thumb.top : -1;
    return grab_ >= 0;
}

int ListViewModel::DragThumb(int y) {
    if (grab_ < 0)
        return 0;
    const int arrow = geometry_.scroll_bar_width;
    const Thumb thumb = ScrollThumb();
    const int travel = std::max(0, ClientHeight() - 2 * arrow) - thumb.size;
    if (travel <= 0)
        return 0;
    const long long offset = std::clamp(y - grab_ - arrow, 0, travel);
    const int max_top = MaxTopIndex();
    // Adding half the travel rounds to the nearest row. With a travel of 120 and a highest top
    // index of 75, an offset of 60 gives (4500 + 60) / 120 = 38.
    const int wanted = static_cast<int>((offset * max_top + travel / 2) / travel);
    return ScrollBy(wanted - top_);
}

int ListViewModel::HitTest(int x, int y, int columns_width, bool full_row) const {
    if (x < 0 || x >= ClientWidth() || y < geometry_.header_height || y >= ClientHeight())
        return -1;
    if (!full_row && x >= columns_width)
        return -1;
    // The checks above guarantee y is not above the first row, so the division rounds down. With a
    // header of 20, rows of 20 and top index 5, y = 65 hits item 5 + 45 / 20 = 7.
    const long long item = top_ + static_cast<long long>(y - geometry_.header_height) / geometry_.row_height;
    return item < count_ ? static_cast<int>(item) : -1;
}

std::vector<StateChange> ListViewModel::SelectOnly(int item) {
    std::vector<StateChange> changes;
    // SetState drops other selections only in a single-selection list, so here they go first. The
    // old focused item may then appear twice: moving from 2 to 5 gives {2, 3, 1}, {2, 1, 0} and
    // {5, 0, 3}.
    if (!single_selection_) {
        // A plain tap or key in a multiple-selection list also selects only the one item.
        for (const int i : std::vector<int>(selected_.begin(), selected_.end())) {
            if (i != item) {
                const UINT old = State(i);
                selected_.erase(i);
                changes.push_back({i, old, State(i)});
            }
        }
    }
    auto rest = SetState(item, kStateSelected | kStateFocused, kStateMask);
    changes.insert(changes.end(), rest.begin(), rest.end());
    mark_ = item;
    return changes;
}

std::vector<StateChange> ListViewModel::Tap(int item) {
    // Only the selection is cleared; the focus and the mark stay where they are.
    if (item < 0 || item >= count_)
        return SetState(-1, 0, kStateSelected);  // a tap on empty space clears the selection
    return SelectOnly(item);
}

std::vector<StateChange> ListViewModel::Key(ListKey key) {
    // Also keeps the clamp below valid, as its upper bound count_ - 1 would otherwise be -1.
    if (count_ == 0)
        return {};
    const int from = focused_;
    const int rows = RowsPerPage();
    const int bottom = top_ + rows - 1;
    int to = from;
    switch (key) {
        case ListKey::kUp:
            to = from < 0 ? 0 : from - 1;
            break;
        case ListKey::kDown:
            to = from < 0 ? 0 : from + 1;
            break;
        case ListKey::kPageUp:
            to = from > top_ ? top_ : from - (rows - 1);
            break;
        case ListKey::kPageDown:
            // The first press goes to the last whole row in view, the next one a page less one row
            // further. With 10 rows from top 0, focus 3 moves to 9, then to 18, and EnsureVisible
            // makes 9 the top row.
            to = (from >= 0 && from < bottom) ? bottom : from + (rows - 1);
            break;
        case ListKey::kHome:
            to = 0;
            break;
        case ListKey::kEnd:
            to = count_ - 1;
            break;
    }
    to = std::clamp(to, 0, count_ - 1);
    auto changes = SelectOnly(to);
    EnsureVisible(to, false);
    return changes;
}

}  // namespace vsd::controls
