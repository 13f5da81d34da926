#include "recognizer/fft.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace vsd {
namespace {

// The front end's transform against its butterfly-by-butterfly definition, on the values the front end
// gives it and on any 32-bit values (where every product and sum wraps).
TEST(FftTest, MatchesThePlainTransformBitForBit) {
    struct Case {
        const char* name;
        std::int32_t low, high;  // range of the real and imaginary inputs
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"windowed speech range", -2048, 2047},
        {"values near the 24-bit limit of the products", -(1 << 23) - 4, (1 << 23) + 4},
        {"any 32-bit value", kMin, kMax},
        {"only the extremes", kMin, kMin + 1},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::uniform_int_distribution<std::int32_t> value(c.low, c.high);
        for (int trial = 0; trial < 200; ++trial) {
            FftBuffer re, im;
            for (int i = 0; i < kFftSize; ++i) {
                re[i] = value(random);
                im[i] = trial % 2 == 0 ? 0 : value(random);  // the front end's imaginary input is 0
                if (c.low == kMin && c.high == kMin + 1) {
                    re[i] = (re[i] == kMin) ? kMin : kMax;
                    im[i] = trial % 2 == 0 ? 0 : (i % 3 == 0 ? kMin : kMax);
                }
            }
            FftBuffer plain_re = re, plain_im = im;
            Fft256(re, im);
            Fft256Plain(plain_re, plain_im);
            ASSERT_EQ(re, plain_re) << c.name << ", trial " << trial;
            ASSERT_EQ(im, plain_im) << c.name << ", trial " << trial;
        }
    }
}

}  // namespace
}  // namespace vsd
