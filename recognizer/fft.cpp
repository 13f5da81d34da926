#include "recognizer/fft.h"

#include <utility>

#include "recognizer/fixed_point.h"

namespace vsd {
namespace {

// The pairs of indices that 8-bit reversal exchanges (each once, the smaller first), computed at compile
// time.
constexpr int kReversalPairs = 120;
constexpr std::array<std::array<std::uint8_t, 2>, kReversalPairs> kReversedPairs = [] {
    std::array<std::array<std::uint8_t, 2>, kReversalPairs> pairs{};
    int n = 0;
    for (int i = 0; i < kFftSize; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        if (r > i)
            pairs[n++] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(r)};
    }
    return n == kReversalPairs ? pairs : throw "the pair count of an 8-bit reversal is 120";
}();

void BitReverse(FftBuffer& re, FftBuffer& im) {
    for (const auto& [i, r] : kReversedPairs) {
        std::swap(re[i], re[r]);
        std::swap(im[i], im[r]);
    }
}

// Twiddle g of the stage of half-size a at index a + g: (256, 0) for g = 0, else the table's entry
// g * 128 / a.
struct StageTwiddles {
    std::array<std::int32_t, kFftSize> cos_q8{}, sin_q8{};
    StageTwiddles() {
        const FrontEndTables& t = GetFrontEndTables();
        for (int a = 1; a < kFftSize; a <<= 1) {
            cos_q8[a] = 256;
            sin_q8[a] = 0;
            for (int g = 1; g < a; ++g) {
                cos_q8[a + g] = t.cos_q8[g * (kFftSize / 2 / a)];
                sin_q8[a + g] = t.sin_q8[g * (kFftSize / 2 / a)];
            }
        }
    }
};

const StageTwiddles& Twiddles() {
    static const StageTwiddles twiddles;
    return twiddles;
}

// One butterfly: the high value turned by the twiddle (c, s), added to and subtracted from the low one.
[[gnu::always_inline]] inline void Butterfly(std::int32_t& low_re, std::int32_t& low_im,
                                             std::int32_t& high_re, std::int32_t& high_im, std::int32_t c,
                                             std::int32_t s) {
    const std::int32_t f = high_re;
    const std::int32_t q = high_im;
    const std::int32_t h = fx::Sar32(fx::WrapSub32(fx::WrapMul32(c, f), fx::WrapMul32(s, q)), 8);
    const std::int32_t k = fx::Sar32(fx::WrapAdd32(fx::WrapMul32(s, f), fx::WrapMul32(c, q)), 8);
    high_re = fx::WrapSub32(low_re, h);
    high_im = fx::WrapSub32(low_im, k);
    low_re = fx::WrapAdd32(low_re, h);
    low_im = fx::WrapAdd32(low_im, k);
}

// One stage of half-size A: every group of 2A values as one contiguous loop over the stage's twiddles (the
// butterflies of a stage are independent).
template <int A>
[[gnu::always_inline]] inline void Stage(FftBuffer& re, FftBuffer& im, const StageTwiddles& w) {
    for (int base = 0; base < kFftSize; base += 2 * A) {
        std::int32_t* __restrict low_re = re.data() + base;
        std::int32_t* __restrict low_im = im.data() + base;
        std::int32_t* __restrict high_re = re.data() + base + A;
        std::int32_t* __restrict high_im = im.data() + base + A;
        for (int g = 0; g < A; ++g)
            Butterfly(low_re[g], low_im[g], high_re[g], high_im[g], w.cos_q8[A + g], w.sin_q8[A + g]);
    }
}

// Eight 32-bit lanes; the arithmetic is done on the unsigned type, so that it wraps, and the shift on the
// signed one, so that it is arithmetic. (No function here takes or returns a vector by value, which would
// tie the calling convention to the processor.)
using I32x8 = std::int32_t __attribute__((vector_size(32)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));

// A stage of half-size 1, 2 or 4 on sixteen values at a time: the low halves of its groups gathered into one
// vector and the high halves into another, the butterflies done lane by lane with the same arithmetic as
// Butterfly, and the values put back in place.
template <int A>
[[gnu::always_inline]] inline void ShortStage(FftBuffer& re, FftBuffer& im, const StageTwiddles& w) {
    static_assert(A == 1 || A == 2 || A == 4);
    U32x8 c, s;
    for (int l = 0; l < 8; ++l) {
        c[l] = static_cast<std::uint32_t>(w.cos_q8[A + l % A]);
        s[l] = static_cast<std::uint32_t>(w.sin_q8[A + l % A]);
    }
    // Lane l of the low (high) vector is the l-th low (high) value of the sixteen; the values go back
    // interleaved the other way.
    const auto low_halves = [](const U32x8& a, const U32x8& b, U32x8& out) {
        if constexpr (A == 1)
            out = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        else if constexpr (A == 2)
            out = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13);
        else
            out = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
    };
    const auto high_halves = [](const U32x8& a, const U32x8& b, U32x8& out) {
        if constexpr (A == 1)
            out = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        else if constexpr (A == 2)
            out = __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
        else
            out = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    };
    const auto first_eight = [](const U32x8& low, const U32x8& high, U32x8& out) {
        if constexpr (A == 1)
            out = __builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11);
        else if constexpr (A == 2)
            out = __builtin_shufflevector(low, high, 0, 1, 8, 9, 2, 3, 10, 11);
        else
            out = __builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11);
    };
    const auto last_eight = [](const U32x8& low, const U32x8& high, U32x8& out) {
        if constexpr (A == 1)
            out = __builtin_shufflevector(low, high, 4, 12, 5, 13, 6, 14, 7, 15);
        else if constexpr (A == 2)
            out = __builtin_shufflevector(low, high, 4, 5, 12, 13, 6, 7, 14, 15);
        else
            out = __builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15);
    };
    for (int base = 0; base < kFftSize; base += 16) {
        U32x8 re0, re1, im0, im1;
        __builtin_memcpy(&re0, re.data() + base, sizeof re0);
        __builtin_memcpy(&re1, re.data() + base + 8, sizeof re1);
        __builtin_memcpy(&im0, im.data() + base, sizeof im0);
        __builtin_memcpy(&im1, im.data() + base + 8, sizeof im1);
        U32x8 low_re, high_re, low_im, high_im;
        low_halves(re0, re1, low_re);
        high_halves(re0, re1, high_re);
        low_halves(im0, im1, low_im);
        high_halves(im0, im1, high_im);
        const U32x8 h = (U32x8)((I32x8)(c * high_re - s * high_im) >> 8);
        const U32x8 k = (U32x8)((I32x8)(s * high_re + c * high_im) >> 8);
        const U32x8 new_low_re = low_re + h, new_high_re = low_re - h;
        const U32x8 new_low_im = low_im + k, new_high_im = low_im - k;
        first_eight(new_low_re, new_high_re, re0);
        last_eight(new_low_re, new_high_re, re1);
        first_eight(new_low_im, new_high_im, im0);
        last_eight(new_low_im, new_high_im, im1);
        __builtin_memcpy(re.data() + base, &re0, sizeof re0);
        __builtin_memcpy(re.data() + base + 8, &re1, sizeof re1);
        __builtin_memcpy(im.data() + base, &im0, sizeof im0);
        __builtin_memcpy(im.data() + base + 8, &im1, sizeof im1);
    }
}

}  // namespace

// The stages are called here, not from a helper, so that they are compiled for each clone's processor.
[[gnu::target_clones("avx512f", "avx2", "default")]] void Fft256(FftBuffer& re, FftBuffer& im) {
    static_assert(kFftSize == 256);
    BitReverse(re, im);
    const StageTwiddles& w = Twiddles();
    ShortStage<1>(re, im, w);
    ShortStage<2>(re, im, w);
    ShortStage<4>(re, im, w);
    Stage<8>(re, im, w);
    Stage<16>(re, im, w);
    Stage<32>(re, im, w);
    Stage<64>(re, im, w);
    Stage<128>(re, im, w);
}

void Fft256Plain(FftBuffer& re, FftBuffer& im) {
    BitReverse(re, im);
    const StageTwiddles& w = Twiddles();
    for (int a = 1; a < kFftSize; a <<= 1) {
        for (int base = 0; base < kFftSize; base += 2 * a) {
            for (int g = 0; g < a; ++g) {
                Butterfly(re[base + g], im[base + g], re[base + a + g], im[base + a + g], w.cos_q8[a + g],
                          w.sin_q8[a + g]);
            }
        }
    }
}

}  // namespace vsd
