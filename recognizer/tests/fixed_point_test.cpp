// The fixed-point vocabulary: 32-bit operations wrap as two's complement, and in the checked build
// (VSD_CHECKED_FIXED_POINT) a broken range promise aborts, naming the promise.
#include "recognizer/fixed_point.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vsd {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(FixedPointTest, ThirtyTwoBitOperationsWrap) {
    static_assert(fx::WrapAdd32(kMax, 1) == kMin);
    static_assert(fx::WrapSub32(kMin, 1) == kMax);
    static_assert(fx::WrapMul32(0x10000, 0x10000) == 0);
    static_assert(fx::WrapNeg32(kMin) == kMin);
    static_assert(fx::WrapAbs32(kMin) == kMin);
    static_assert(fx::WrapShl32(-1, 31) == kMin);
    static_assert(fx::Shl64(-3, 40) == -(std::int64_t{3} << 40));
    EXPECT_EQ(fx::Sar32(-5, 1), -3);  // toward minus infinity
}

TEST(FixedPointTest, TheCheckedBuildStopsAtABrokenPromise) {
    if (!fx::kChecked)
        GTEST_SKIP() << "only the checked build checks the ranges";
    volatile int shift = 32;
    EXPECT_DEATH(fx::Sar32(1, shift), "32-bit shift count 0..31 broken");
    EXPECT_DEATH(fx::Shl64(std::int64_t{1} << 62, 2), "64-bit left shift without overflow broken");
    EXPECT_DEATH(fx::Clamp(0, 5, 4), "clamp bounds in order broken");
}

}  // namespace
}  // namespace vsd
