// The dialer's window-free decisions: layout at several dpi, the picture choice, the progress bar, the
// outcomes, the dial texts, the phone's busy bits and the message boxes' display time.
#include "dialer/dialer_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace vsd::dialer {
namespace {

// Checks the dialer's decisions as plain calls, with no window or device behind them. Tables of
// inputs and expected results are walked in loops, and the failure text names the row that broke.
// ProgressTracker is the one object here whose answers depend on earlier calls, so the order of
// calls matters in its tests. A DialerLayout is built from the two dpi values, and the padding it
// returns has to be handed on to both of its rectangle methods.
TEST(DialerLayoutTest, SizesScaleWithTheirOwnDpi) {
    struct Case {
        int dpi_x, dpi_y;
        RECT client;
        bool pocket_pc;
        RECT text, bar;
        int progress_height;
    };
    // Distances scale on their own axis: at 192 by 96 dpi the text's left edge doubles from 12 to
    // 24 while its top stays at 188. The 131 dpi row pins the rounding: the bar starts at
    // Scale(10) = 14 and ends at 307, which is 14 + 320 - 27 with Scale(20) = 27. Its right margin
    // is therefore 13, not 14.
    const Case cases[] = {
        // The phone's 240 x 320 screen: the window is 240 x 268 below the task bar and above the menu bar.
        {96, 96, {0, 0, 240, 268}, false, {12, 188, 228, 248}, {10, 253, 230, 261}, 8},
        // At creation the client still reaches over the menu bar's 26 pixels, which the padding takes off.
        {96, 96, {0, 0, 240, 294}, true, {12, 188, 228, 248}, {10, 253, 230, 261}, 8},
        {192, 192, {0, 0, 480, 536}, false, {24, 376, 456, 496}, {20, 506, 460, 522}, 16},
        {131, 131, {0, 0, 320, 400}, false, {16, 291, 304, 373}, {14, 380, 307, 391}, 11},
        // Different horizontal and vertical dpi.
        {192, 96, {0, 0, 480, 268}, false, {24, 188, 456, 248}, {20, 253, 460, 261}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi_x << "x" << c.dpi_y << " pocket_pc " << c.pocket_pc);
        const DialerLayout layout(c.dpi_x, c.dpi_y);
        // The padding comes off the bottom of the client area: 294 - 26 = 268, so the second row
        // must give the same rectangles as the first.
        const int padding = layout.MenuPadding(c.pocket_pc);
        const RECT text = layout.TextRect(c.client, padding);
        const RECT bar = layout.ProgressRect(c.client, padding);
        EXPECT_EQ(layout.ProgressHeight(), c.progress_height);
        EXPECT_EQ((std::array{text.left, text.top, text.right, text.bottom}),
                  (std::array{c.text.left, c.text.top, c.text.right, c.text.bottom}));
        EXPECT_EQ((std::array{bar.left, bar.top, bar.right, bar.bottom}),
                  (std::array{c.bar.left, c.bar.top, c.bar.right, c.bar.bottom}));
    }
}

TEST(DialerLayoutTest, ScaleRoundsHalfUp) {
    EXPECT_EQ(DialerLayout::Scale(26, 96), 26);
    EXPECT_EQ(DialerLayout::Scale(26, 192), 52);
    // The exact quotient is 15 * 131 / 96 = 20.47, below the half, so the 48 added before the
    // integer division does not reach 21.
    EXPECT_EQ(DialerLayout::Scale(15, 131), 20);  // 20.97 -> (1965 + 48) / 96 = 20
    EXPECT_EQ(DialerLayout::Scale(1, 144), 2);    // 1.5 rounds up
}

TEST(DialerPictureTest, ShapeAndLookChooseThePicture) {
    struct Case {
        int width, height;
        bool dark;
        UINT id;
        std::optional<UINT> fallback;
    };
    // A dark picture falls back to the light one of the same shape, 106 to 105 and 108 to 107. A
    // light picture has no fallback.
    const Case cases[] = {
        {240, 320, false, 105, std::nullopt}, {240, 320, true, 106, 105},
        {320, 240, false, 107, std::nullopt}, {320, 240, true, 108, 107},
        {320, 320, false, 107, std::nullopt},  // a square screen counts as landscape
    };
    for (const Case& c : cases) {
        const PictureChoice choice = ChoosePicture(c.width, c.height, c.dark);
        EXPECT_EQ(choice.id, c.id) << c.width << "x" << c.height << " dark " << c.dark;
        EXPECT_EQ(choice.fallback, c.fallback) << c.width << "x" << c.height << " dark " << c.dark;
    }
}

TEST(ProgressTrackerTest, TheBarStepsForFiftyCaptureBlocksOnly) {
    ProgressTracker tracker;
    int steps = 0;
    // Ticks 51 to 60 are still counted but no longer answered with a step, which is why the two
    // expectations below differ.
    for (int i = 0; i < 60; ++i)
        steps += tracker.OnCaptureTick() ? 1 : 0;
    EXPECT_EQ(steps, 50);
    EXPECT_EQ(tracker.capture_ticks(), 60);
}

TEST(ProgressTrackerTest, PlaybackSetsTheRangeAndFollowsThePlayedBuffers) {
    struct Step {
        WPARAM total;
        LPARAM done;
        std::optional<int> range, position;
    };
    // The rows are one sequence, not separate cases. An update without a range or position means
    // that the bar is left as it is in that respect. The last row gets position 5 without a total
    // because the 12 announced earlier still holds.
    const Step steps[] = {
        {0, 3, std::nullopt, std::nullopt},  // before any start: nothing is known to be played
        {12, 0, 12, 0},                      // playback starts with 12 buffers
        {12, 1, std::nullopt, 1},
        {12, 12, std::nullopt, 12},
        {12, 13, std::nullopt, std::nullopt},  // beyond the announced total
        {0, 0, std::nullopt, 0},               // a start without a total keeps the range
        {0, 5, std::nullopt, 5},
    };
    // One tracker serves the whole loop; a new one per row would forget the range and fail the
    // last row.
    ProgressTracker tracker;
    for (const Step& s : steps) {
        const auto update = tracker.OnPlayProgress(s.total, s.done);
        EXPECT_EQ(update.range, s.range) << s.total << "/" << s.done;
        EXPECT_EQ(update.position, s.position) << s.total << "/" << s.done;
    }
}

TEST(DialerOutcomeTest, EachOutcomeHasItsAction) {
    struct Case {
        int result;
        bool aborted, locked;
        OutcomeAction action;
        const char16_t* key;
    };
    // A locked phone turns both the settings launch and the explanation into a plain close, while
    // a ready number still closes soon. An aborted run is not explained either. The results 7 and
    // -4 show that an unlisted value, positive or negative, just closes.
    const Case cases[] = {
        {outcome::kNumberReady, false, false, OutcomeAction::kCloseSoon, nullptr},
        {outcome::kNumberReady, false, true, OutcomeAction::kCloseSoon, nullptr},
        {outcome::kNoTagTrained, false, false, OutcomeAction::kLaunchSettings, nullptr},
        {outcome::kNoTagTrained, false, true, OutcomeAction::kClose, nullptr},
        {outcome::kSimEntryNotFound, false, false, OutcomeAction::kExplainAndClose, u"NotFoundInPhoneBook"},
        {outcome::kContactNumberNotFound, false, false, OutcomeAction::kExplainAndClose,
         u"PhoneNumberNotFound"},
        {outcome::kContactNumberNotFound, true, false, OutcomeAction::kClose, nullptr},
        {outcome::kSimEntryNotFound, false, true, OutcomeAction::kClose, nullptr},
        {outcome::kProgramStarted, false, false, OutcomeAction::kClose, nullptr},
        {outcome::kNothing, false, false, OutcomeAction::kClose, nullptr},
        {7, false, false, OutcomeAction::kClose, nullptr},
        {-4, false, false, OutcomeAction::kClose, nullptr},
    };
    for (const Case& c : cases) {
        const OutcomeDecision decision = DecideOutcome(c.result, c.aborted, c.locked);
        SCOPED_TRACE(testing::Message() << c.result << " aborted " << c.aborted << " locked " << c.locked);
        EXPECT_EQ(decision.action, c.action);
        // A decision without a message has a null key, and a string cannot be built from null, so
        // null becomes an empty string on both sides first.
        EXPECT_EQ(decision.message_key == nullptr ? WString() : WString(decision.message_key),
                  c.key == nullptr ? WString() : WString(c.key));
    }
}

TEST(DialTextTest, TextsNameThePersonTheKindAndTheNumber) {
    EXPECT_EQ(SimDialText(u"Calling", u"Mum", u"+44 20 7946 0000"), u"Calling Mum\r\n+44 20 7946 0000");
    // An empty number still leaves the line break after the name.
    EXPECT_EQ(SimDialText(u"Calling", u"Empty", u""), u"Calling Empty\r\n");
    EXPECT_EQ(ContactDialText(u"Calling", u"Anna Berg", u"Mobile", u"0170 1234567"),
              u"Calling Anna Berg - Mobile\r\n0170 1234567");
    // Empty parts keep their separators, so the space, the dash and the line break remain.
    EXPECT_EQ(ContactDialText(u"", u"Ben", u"", u"1"), u" Ben - \r\n1");
}

TEST(DialTextTest, LongTextsAreCutToTheirCapacities) {
    const WString long_word(100, u'w');
    const WString with_word = ContactDialText(u"To", u"N", long_word, u"5");
    // The kind word is cut on its own, to 63 of its 100 characters, and the number after it
    // survives.
    EXPECT_EQ(with_word, u"To N - " + WString(63, u'w') + u"\r\n5");
    const WString long_name(300, u'n');
    EXPECT_EQ(SimDialText(u"To", long_name, u"5").size(), kDisplayTextCapacity - 1);
    // Here the whole text is cut at 255 characters, and the 300 characters of the first part
    // already use them up, so name, kind and number are lost.
    EXPECT_EQ(ContactDialText(long_name, u"N", u"Home", u"5"), WString(255, u'n'));
}

TEST(DialTextTest, EveryCategoryHasItsWordKey) {
    // The position in the array is the category. Categories 0, 10 and 11 have no word and give an
    // empty key, not a null one.
    const char16_t* expected[] = {u"",    u"Home",  u"Mobile",    u"Work",    u"Home2", u"Work2",
                                  u"Car", u"Radio", u"Assistant", u"Company", u"",      u""};
    for (std::uint32_t category = 0; category < 12; ++category)
        EXPECT_EQ(WString(NumberKindKey(category)), WString(expected[category])) << category;
    EXPECT_EQ(WString(NumberKindKey(0xFFFFFFFF)), u"");
}

TEST(PhoneStatusTest, CallBitsMakeThePhoneBusy) {
    struct Case {
        DWORD status;
        bool busy;
    };
    // The busy bits together are 0x20030000. 0xDFFCFFFF is exactly the complement of that mask and
    // so is not busy, while 0x1FFFF is busy through its 0x10000 bit alone.
    const Case cases[] = {{0, false},         {0x20000, true},     {0x10000, true},
                          {0x20000000, true}, {0x00008000, false}, {0x40000, false},
                          {0x1FFFF, true},    {0xDFFCFFFF, false}, {0xFFFFFFFF, true}};
    for (const Case& c : cases)
        EXPECT_EQ(PhoneStatusIsBusy(c.status), c.busy) << std::hex << c.status;
}

TEST(DisplayTimeTest, ZeroOrLessMeansThreeSeconds) {
    struct Case {
        std::optional<long long> configured;
        DWORD ms;
    };
    // 0x80000000 is positive as a long long but negative as a signed 32-bit number, and it must
    // give the default of 3000 like the other negative values.
    const Case cases[] = {{std::nullopt, 3000}, {0, 3000},      {-1, 3000},          {-5000, 3000}, {1, 1},
                          {250, 250},           {10000, 10000}, {0x80000000LL, 3000}};
    for (const Case& c : cases)
        EXPECT_EQ(DisplayTimeMs(c.configured), c.ms) << c.configured.value_or(-99);
}

}  // namespace
}  // namespace vsd::dialer
