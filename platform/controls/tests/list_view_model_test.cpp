// The list view's decisions: state changes in the order they are reported, the selection mark, the scroll
// bar appearing with the item count and narrowing the client area, hit-testing and keys on 5000 rows.
#include <gtest/gtest.h>

#include "platform/controls/list_view_model.h"

namespace {

using vsd::controls::kStateFocused;
using vsd::controls::kStateSelected;
using vsd::controls::ListGeometry;
using vsd::controls::ListKey;
using vsd::controls::ListViewModel;
using vsd::controls::StateChange;
using Changes = std::vector<StateChange>;

constexpr UINT kBoth = kStateFocused | kStateSelected;

// The number dialog's list at 96 dpi: 224 x 120 with a border, no header, 18 px rows, a 13 px scroll bar.
ListGeometry NumberList() {
    return {224, 120, 1, 0, 18, 13};
}

ListViewModel Make(int count, bool single = true, ListGeometry geometry = NumberList()) {
    ListViewModel model(single);
    model.SetGeometry(geometry);
    model.SetItemCount(count);
    return model;
}

TEST(ListViewModel, StateChangesReportTheLoserBeforeTheGainer) {
    struct Step {
        int item;
        UINT state, mask;
        Changes expected;
    };
    struct Case {
        const char* name;
        bool single;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"select and focus one row", true, {{2, kBoth, kBoth, {{2, 0, kBoth}}}, {2, kBoth, kBoth, {}}}},
        {"single selection moves: the old row loses both in one change",
         true,
         {{2, kBoth, kBoth, {{2, 0, kBoth}}}, {4, kBoth, kBoth, {{2, kBoth, 0}, {4, 0, kBoth}}}}},
        {"focus alone moves, the selection stays",
         true,
         {{2, kBoth, kBoth, {{2, 0, kBoth}}},
          {3, kStateFocused, kStateFocused, {{2, kBoth, kStateSelected}, {3, 0, kStateFocused}}}}},
        {"multiple selection keeps the others",
         false,
         {{1, kStateSelected, kStateSelected, {{1, 0, kStateSelected}}},
          {3, kStateSelected, kStateSelected, {{3, 0, kStateSelected}}}}},
        {"clearing every selection reports each selected row",
         false,
         {{1, kStateSelected, kStateSelected, {{1, 0, kStateSelected}}},
          {3, kBoth, kBoth, {{3, 0, kBoth}}},
          {-1, 0, kStateSelected, {{1, kStateSelected, 0}, {3, kBoth, kStateFocused}}}}},
        {"selecting all is refused in a single-selection list",
         true,
         {{-1, kStateSelected, kStateSelected, {}}}},
        {"rows outside the list change nothing", true, {{9, kBoth, kBoth, {}}, {-2, kBoth, kBoth, {}}}},
        {"bits outside the mask stay",
         true,
         {{0, kBoth, kBoth, {{0, 0, kBoth}}}, {0, 0, kStateSelected, {{0, kBoth, kStateFocused}}}}},
    };
    for (const auto& c : cases) {
        auto model = Make(6, c.single);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            EXPECT_EQ(model.SetState(s.item, s.state, s.mask), s.expected) << c.name << ", step " << i;
        }
    }
}

TEST(ListViewModel, TapsAndKeysMoveTheFocusSelectionAndMark) {
    auto model = Make(20);
    EXPECT_EQ(model.RowsPerPage(), 6);  // (120 - 2) / 18
    EXPECT_EQ(model.Tap(3), (Changes{{3, 0, kBoth}}));
    EXPECT_EQ(model.selection_mark(), 3);

    struct Case {
        ListKey key;
        int focused, top;
    };
    const Case cases[] = {
        {ListKey::kDown, 4, 0},  {ListKey::kPageDown, 5, 0}, {ListKey::kPageDown, 10, 5},
        {ListKey::kDown, 11, 6}, {ListKey::kPageUp, 6, 6},   {ListKey::kPageUp, 1, 1},
        {ListKey::kEnd, 19, 14}, {ListKey::kDown, 19, 14},   {ListKey::kHome, 0, 0},
        {ListKey::kUp, 0, 0},
    };
    int previous = 3;
    for (const auto& c : cases) {
        const auto changes = model.Key(c.key);
        EXPECT_EQ(model.focused_item(), c.focused) << static_cast<int>(c.key);
        EXPECT_EQ(model.top_index(), c.top) << static_cast<int>(c.key);
        EXPECT_EQ(model.selection_mark(), c.focused);
        if (c.focused != previous)
            EXPECT_EQ(changes, (Changes{{previous, kBoth, 0}, {c.focused, 0, kBoth}}));
        else
            EXPECT_TRUE(changes.empty());
        previous = c.focused;
    }
    // A tap on empty space clears the selection and keeps the focus and the mark.
    EXPECT_EQ(model.Tap(-1), (Changes{{0, kBoth, kStateFocused}}));
    EXPECT_EQ(model.selection_mark(), 0);
    // An empty list ignores the keys.
    auto empty = Make(0);
    EXPECT_TRUE(empty.Key(ListKey::kDown).empty());
}

TEST(ListViewModel, TheScrollBarAppearsWhenTheRowsNoLongerFitAndNarrowsTheClient) {
    struct Case {
        int count;
        bool scroll_bar;
        int client_width;
        int max_top;
    };
    // 118 px inside the border hold six full rows (108 px) and part of a seventh.
    const Case cases[] = {{0, false, 222, 0}, {6, false, 222, 0}, {7, true, 209, 1}, {5000, true, 209, 4994}};
    for (const auto& c : cases) {
        const auto model = Make(c.count);
        EXPECT_EQ(model.HasScrollBar(), c.scroll_bar) << c.count;
        EXPECT_EQ(model.ClientWidth(), c.client_width) << c.count;
        EXPECT_EQ(model.MaxTopIndex(), c.max_top) << c.count;
    }
    // Shrinking the count drops the states beyond it and pulls the view back.
    auto model = Make(5000);
    model.Tap(4990);
    model.EnsureVisible(4990, false);
    EXPECT_EQ(model.top_index(), 4985);
    model.SetItemCount(10);
    EXPECT_EQ(model.top_index(), 4);
    EXPECT_EQ(model.focused_item(), -1);
    EXPECT_EQ(model.selection_mark(), -1);
    EXPECT_EQ(model.selected_count(), 0);
}

TEST(ListViewModel, FiveThousandOwnerDataRowsScrollAndHitTest) {
    auto model = Make(5000);
    struct Case {
        int scroll_by;
        int top;
        int x, y;
        int hit;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 0},      {0, 0, 10, 17, 0},           {0, 0, 10, 18, 1},      {100, 100, 10, 20, 101},
        {-150, 0, 10, 117, 6}, {6000, 4994, 10, 100, 4999}, {0, 4994, 10, 118, -1}, {0, 4994, 208, 5, 4994},
        {0, 4994, 209, 5, -1}, {0, 4994, -1, 5, -1},        {-4994, 0, 5, -1, -1},
    };
    for (const auto& c : cases) {
        model.ScrollBy(c.scroll_by);
        EXPECT_EQ(model.top_index(), c.top) << c.scroll_by;
        EXPECT_EQ(model.HitTest(c.x, c.y, 100, true), c.hit) << c.x << "," << c.y << " top " << c.top;
    }
    // Without full-row select only the columns hit; with a header its band hits nothing.
    EXPECT_EQ(model.HitTest(150, 5, 100, false), -1);
    EXPECT_EQ(model.HitTest(99, 5, 100, false), 0);
    auto headed = Make(5000, true, {224, 120, 1, 20, 18, 13});
    EXPECT_EQ(headed.HitTest(10, 19, 100, true), -1);
    EXPECT_EQ(headed.HitTest(10, 20, 100, true), 0);
    EXPECT_EQ(headed.RowsPerPage(), 5);
    // The space below the last row of a short list hits nothing.
    auto short_list = Make(3);
    EXPECT_EQ(short_list.HitTest(10, 54, 100, true), -1);
    EXPECT_EQ(short_list.HitTest(10, 53, 100, true), 2);
}

TEST(ListViewModel, EnsureVisibleScrollsLeast) {
    struct Case {
        int start_top;
        int item;
        bool partial_ok;
        int top;
        bool moved;
    };
    const Case cases[] = {
        {0, 3, false, 0, false},      {0, 6, false, 1, true},     {0, 6, true, 0, false},
        {0, 7, true, 2, true},        {50, 20, false, 20, true},  {50, 55, false, 50, false},
        {0, 4999, false, 4994, true}, {0, 5000, false, 0, false}, {0, -1, false, 0, false},
    };
    for (const auto& c : cases) {
        auto model = Make(5000);
        model.ScrollBy(c.start_top);
        EXPECT_EQ(model.EnsureVisible(c.item, c.partial_ok), c.moved) << c.item;
        EXPECT_EQ(model.top_index(), c.top) << c.item;
    }
}

TEST(ListViewModel, TheScrollBarThumbFollowsTheViewAndTapsScrollByRowsAndPages) {
    auto model = Make(60);  // 118 px inside the border: 13 px arrows, a 92 px track, 6 rows of 60 in view
    struct Case {
        int tap_y;
        int moved;
        int top;
        int thumb_top;
    };
    const Case cases[] = {
        {-1, 0, 0, 13},   // no tap: the thumb at the start of the track
        {5, 0, 0, 13},    // the up arrow at the top does nothing more
        {110, 1, 1, 14},  // the down arrow: one row
        {100, 6, 7, 23},  // the track below the thumb: a page
        {14, -6, 1, 14},  // the track above the thumb: a page back
        {20, 0, 1, 14},   // on the thumb itself: nothing
        {13, -1, 0, 13},  // clamped at the top
    };
    for (const auto& c : cases) {
        if (c.tap_y >= 0) {
            EXPECT_EQ(model.TapScrollBar(c.tap_y), c.moved) << c.tap_y;
        }
        EXPECT_EQ(model.top_index(), c.top) << c.tap_y;
        EXPECT_EQ(model.ScrollThumb().top, c.thumb_top) << c.tap_y;
        EXPECT_EQ(model.ScrollThumb().size, 13) << c.tap_y;  // 92 * 6 / 60 = 9, at least an arrow
    }
    model.ScrollBy(1000);
    EXPECT_EQ(model.ScrollThumb().top + model.ScrollThumb().size, 118 - 13);  // at the end of the track
}

TEST(ListViewModel, TheThumbDraggedByTheStylusMovesTheViewInProportion) {
    auto model = Make(60);              // the thumb: 13 px at 13 px, 79 px to travel for 54 rows
    EXPECT_FALSE(model.GrabThumb(5));   // the up arrow
    EXPECT_FALSE(model.GrabThumb(40));  // the track below the thumb
    EXPECT_EQ(model.DragThumb(60), 0);  // nothing grabbed: nothing moves
    ASSERT_TRUE(model.GrabThumb(20));   // 7 px into the thumb
    struct Case {
        int y;
        int moved;
        int top;
    };
    const Case cases[] = {
        {20, 0, 0},     // where it was grabbed
        {60, 27, 27},   // 40 of 79 px down: half of the rows, the thumb under the stylus again
        {200, 27, 54},  // past the end: the last page
        {0, -54, 0},    // past the start: the first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model.DragThumb(c.y), c.moved) << c.y;
        EXPECT_EQ(model.top_index(), c.top) << c.y;
    }
    model.DragThumb(60);
    EXPECT_EQ(model.ScrollThumb().top + 7, 59);
    model.ReleaseThumb();
    EXPECT_FALSE(model.thumb_grabbed());
    EXPECT_EQ(model.DragThumb(100), 0);
}

TEST(ListViewModel, NextWithStateAndTheMark) {
    auto model = Make(10, false);
    model.SetState(2, kStateSelected, kStateSelected);
    model.SetState(7, kBoth, kBoth);
    EXPECT_EQ(model.NextWithState(-1, kStateSelected), 2);
    EXPECT_EQ(model.NextWithState(2, kStateSelected), 7);
    EXPECT_EQ(model.NextWithState(7, kStateSelected), -1);
    EXPECT_EQ(model.NextWithState(-1, kStateFocused), 7);
    EXPECT_EQ(model.SetSelectionMark(4), -1);
    EXPECT_EQ(model.SetSelectionMark(10), 4);
    EXPECT_EQ(model.selection_mark(), -1);
}

}  // namespace
