// The progress bar's arithmetic as the dialer and the training pages drive it.
#include <gtest/gtest.h>

#include "platform/controls/progress_model.h"

namespace {

using vsd::controls::ProgressModel;

// StepIt hands back the position it started from, so the loop sees 0 to 49 and only the checks
// after it see 50.
TEST(ProgressModel, RangeStepAndPosition) {
    ProgressModel bar;
    // SetRange returns the previous range with the low limit in the low word and the high limit in
    // the high word, so 0..100 reads as 100 << 16.
    EXPECT_EQ(bar.SetRange(0, 50), (DWORD{100} << 16));  // the default range 0..100
    EXPECT_EQ(bar.SetStep(1), 10);
    // Fifty steps fill the bar exactly; the fifty-first starts over.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(bar.StepIt(), i);
    EXPECT_EQ(bar.position(), 50);
    EXPECT_EQ(bar.Filled(200), 200);
    // 50 + 1 lies one past the end, and that one is counted from the low limit, giving 1.
    bar.StepIt();
    EXPECT_EQ(bar.position(), 1);

    struct Case {
        const char* name;
        int low, high, step, start;
        int position_after_step;
    };
    // Going up, 8 + 4 = 12 is 2 past 10 and lands on 0 + 2. Going down, 1 - 3 = -2 lands on 10 - 2
    // = 8. In the negative range, -12 + 5 = -7 is 3 past -10, so -20 + 3 = -17.
    const Case cases[] = {
        {"a step past the end wraps by what is left", 0, 10, 4, 8, 2},
        {"a step onto the end stays", 0, 10, 2, 8, 10},
        {"a negative step below the start wraps back from the end", 0, 10, -3, 1, 8},
        {"an empty range stays put", 5, 5, 1, 5, 5},
        {"a negative range", -20, -10, 5, -12, -17},
    };
    for (const auto& c : cases) {
        ProgressModel p;
        // The range comes first because SetPosition clamps to the range in force; under the
        // default 0..100 a start of -12 would be lost.
        p.SetRange(c.low, c.high);
        p.SetStep(c.step);
        p.SetPosition(c.start);
        p.StepIt();
        EXPECT_EQ(p.position(), c.position_after_step) << c.name;
    }
}

TEST(ProgressModel, PositionsClampAndFillInProportion) {
    struct Case {
        int low, high, set, position, filled_of_100;
    };
    // Fill is rounded down: 1 of 3 gives 33, and one short of two thousand million gives 99. An
    // empty range fills nothing, and the last row spans 4,000,000,000, more than a signed 32-bit
    // difference holds.
    const Case cases[] = {
        {0, 50, 25, 25, 50},
        {0, 50, 75, 50, 100},
        {0, 50, -5, 0, 0},
        {0, 3, 1, 1, 33},
        {10, 20, 15, 15, 50},
        {0, 0, 7, 0, 0},
        {0, 2000000000, 1999999999, 1999999999, 99},
        {-2000000000, 2000000000, 0, 0, 50},
    };
    for (const auto& c : cases) {
        ProgressModel bar;
        bar.SetRange(c.low, c.high);
        bar.SetPosition(c.set);
        EXPECT_EQ(bar.position(), c.position) << c.low << ".." << c.high << " " << c.set;
        EXPECT_EQ(bar.Filled(100), c.filled_of_100) << c.low << ".." << c.high << " " << c.set;
    }
    ProgressModel bar;
    bar.SetRange(0, 10);
    EXPECT_EQ(bar.SetPosition(4), 0);
    EXPECT_EQ(bar.DeltaPosition(3), 4);
    // DeltaPosition also returns the old position, but 7 + 30 stops at 10 where StepIt would wrap.
    EXPECT_EQ(bar.DeltaPosition(30), 7);
    EXPECT_EQ(bar.position(), 10);
    // Narrowing the range pulls the position in.
    bar.SetRange(0, 5);
    EXPECT_EQ(bar.position(), 5);
}

}  // namespace
