// The tab strip of a property sheet: tabs side by side, scrolling with arrows when they do not fit.
#include <gtest/gtest.h>

#include "platform/controls/tab_strip.h"

namespace {

using vsd::controls::TabHit;
using vsd::controls::TabStrip;

TEST(TabStrip, TabsThatFitNeedNoArrows) {
    TabStrip strip;
    strip.SetTabs({30, 40, 20}, 5, 240, 16);
    EXPECT_FALSE(strip.Overflows());
    const auto spans = strip.Visible();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[1].left, 40);
    EXPECT_EQ(spans[1].width, 50);
    struct Case {
        int x;
        TabHit hit;
    };
    const Case cases[] = {{0, {TabHit::kTab, 0}},
                          {39, {TabHit::kTab, 0}},
                          {40, {TabHit::kTab, 1}},
                          {119, {TabHit::kTab, 2}},
                          {120, {}},
                          {-1, {}},
                          {240, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(strip.HitTest(c.x), c.hit) << c.x;
}

TEST(TabStrip, SixPagesOnAPhoneScrollByWholeTabs) {
    TabStrip strip;
    // Six tabs of 50 px (40 + 2 * 5) on 240 px: the arrows take 32 px, leaving 208.
    strip.SetTabs({40, 40, 40, 40, 40, 40}, 5, 240, 16);
    ASSERT_TRUE(strip.Overflows());
    struct Case {
        int x;
        TabHit hit;
    };
    const Case cases[] = {{0, {TabHit::kTab, 0}},
                          {207, {TabHit::kTab, 4}},  // the fifth tab is cut at the arrows
                          {208, {TabHit::kScrollBack, -1}},
                          {223, {TabHit::kScrollBack, -1}},
                          {224, {TabHit::kScrollForward, -1}},
                          {239, {TabHit::kScrollForward, -1}}};
    for (const auto& c : cases)
        EXPECT_EQ(strip.HitTest(c.x), c.hit) << c.x;
    EXPECT_EQ(strip.Visible().back().width, 8);

    strip.EnsureVisible(5);
    EXPECT_EQ(strip.first(), 2);  // tabs 2..5 fill 200 of the 208 px
    EXPECT_EQ(strip.HitTest(0), (TabHit{TabHit::kTab, 2}));
    strip.Scroll(5);
    EXPECT_EQ(strip.first(), 2);  // no further than the last tab needs
    strip.EnsureVisible(0);
    EXPECT_EQ(strip.first(), 0);
    strip.Scroll(-1);
    EXPECT_EQ(strip.first(), 0);
    strip.Scroll(1);
    EXPECT_EQ(strip.first(), 1);
}

}  // namespace
