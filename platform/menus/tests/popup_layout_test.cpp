// Popup menus: rows with thinner separators, placement kept on the screen, highlighting that skips what
// cannot be chosen, and the command a choice answers.
#include <gtest/gtest.h>

#include "platform/menus/popup_layout.h"

namespace {

using vsd::menus::MenuItem;
using vsd::menus::PopupLayout;
using vsd::menus::PopupMetrics;

// Four rows with their text widths, in the same order. The metrics are a row of 18, a separator of
// 7, a side margin of 8 and a border of 1. The rows therefore start at 1, 19, 37 and 44, and the
// last one ends at 62.
PopupLayout TagMenu() {
    std::vector<MenuItem> items = {
        {MF_STRING, 1002, u"Play", nullptr},
        {MF_GRAYED, 1003, u"Record", nullptr},
        {MF_SEPARATOR, 0, u"", nullptr},
        {MF_STRING, 1005, u"Delete", nullptr},
    };
    return PopupLayout(items, {30, 44, 0, 40}, PopupMetrics{18, 7, 8, 1});
}

TEST(PopupLayout, RowsHitsAndChoices) {
    const auto menu = TagMenu();
    // The widest text, 44, with a margin and a border on both sides: 62.
    EXPECT_EQ(menu.width(), 44 + 16 + 2);
    EXPECT_EQ(menu.height(), 1 + 18 + 18 + 7 + 18 + 1);
    EXPECT_EQ(menu.Row(2), (std::pair<int, int>{37, 7}));
    EXPECT_EQ(menu.Row(3), (std::pair<int, int>{44, 18}));
    struct Hit {
        int x, y, item;
        UINT command;
    };
    // The points sit on the edges of the rows. Row 0 covers y 1 to 18, and 19 already belongs to
    // "Record", which is hit but answers no command because it is grayed. The separator and the
    // borders, at y 0 and 62 and x 0 and 61, hit nothing.
    const Hit hits[] = {{10, 0, -1, 0},  {10, 1, 0, 1002},  {10, 18, 0, 1002}, {10, 19, 1, 0},
                        {10, 40, -1, 0}, {10, 44, 3, 1005}, {10, 61, 3, 1005}, {10, 62, -1, 0},
                        {0, 10, -1, 0},  {61, 10, -1, 0}};
    for (const auto& h : hits) {
        EXPECT_EQ(menu.HitTest(h.x, h.y), h.item) << h.x << "," << h.y;
        EXPECT_EQ(menu.Choose(h.item), h.command) << h.x << "," << h.y;
    }
}

TEST(PopupLayout, KeysSkipGrayedItemsAndSeparators) {
    auto menu = TagMenu();
    // From 0 the move down passes "Record" and the separator to reach 3, then wraps round to 0.
    const int downs[] = {0, 3, 0, 3};
    for (const int expected : downs) {
        menu.Move(true);
        EXPECT_EQ(menu.highlighted(), expected);
    }
    menu.Move(false);
    EXPECT_EQ(menu.highlighted(), 0);
    menu.Move(false);
    EXPECT_EQ(menu.highlighted(), 3);

    // With nothing to choose, the move has to end without a highlight and not search on forever.
    PopupLayout nothing({{MF_GRAYED, 1, u"A", nullptr}}, {10}, PopupMetrics{});
    nothing.Move(true);
    EXPECT_EQ(nothing.highlighted(), -1);
}

TEST(PopupLayout, PlacementFlipsAndStaysOnTheScreen) {
    const auto menu = TagMenu();  // 62 x 63
    const RECT screen{0, 0, 240, 294};
    struct Case {
        POINT at;
        UINT flags;
        POINT expected;
    };
    // The menu is 62 by 63. From x 200 it would reach 262, past 240, so it opens at 200 - 62 =
    // 138; from y 280 it opens at 280 - 63 = 217. Centring takes off half the size, 31 in both
    // directions. Right alignment at x 10 would give -52, which is moved to 0.
    const Case cases[] = {
        {{100, 100}, 0, {100, 100}},
        {{200, 100}, 0, {138, 100}},  // flipped left of the point
        {{100, 280}, 0, {100, 217}},  // flipped above
        {{120, 150}, vsd::menus::kAlignCenter, {89, 150}},
        {{10, 150}, vsd::menus::kAlignRight, {0, 150}},  // kept on the screen
        {{100, 150}, vsd::menus::kAlignBottom, {100, 87}},
        {{100, 150}, vsd::menus::kAlignVCenter, {100, 119}},
        {{-30, -30}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const POINT p = menu.Place(c.at, c.flags, screen);
        EXPECT_EQ(p.x, c.expected.x) << c.at.x << "," << c.at.y << " flags " << c.flags;
        EXPECT_EQ(p.y, c.expected.y) << c.at.x << "," << c.at.y << " flags " << c.flags;
    }
}

}  // namespace
