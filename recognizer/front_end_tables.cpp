#include "recognizer/front_end_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vsd {
namespace {

// Band edges in FFT bins (31.25 Hz per bin) and the divisors that equal each band's weight sum.
constexpr std::array<std::int32_t, kFilterBands + 2> kBandEdges = {
    1, 3, 5, 7, 9, 11, 14, 16, 19, 22, 26, 29, 33, 37, 42, 47, 53, 59, 66, 74, 83, 93, 103, 115, 129};
constexpr std::array<std::int32_t, kFilterBands> kBandDivisors = {
    6, 6, 6, 6, 9, 9, 9, 12, 16, 16, 16, 20, 25, 30, 36, 42, 49, 64, 81, 100, 110, 132, 182};

template <std::size_t N>
constexpr void FillWindow(std::array<std::int32_t, N>& w, long double pi) {
    for (std::size_t i = 0; i < N; ++i) {
        const long double v = 256.0L * (0.54L - 0.46L * std::cos(2.0L * pi * i / (N - 1)));
        w[i] = std::min<std::int32_t>(255, static_cast<std::int32_t>(std::floor(v)));
    }
}

// The tables from their formulas, with pi given so that the same code runs at compile time (the tables the
// front end uses) and at run time (the check of those).
constexpr FrontEndTables Generate(long double pi) {
    FrontEndTables t{};
    for (int k = 0; k <= kFftSize / 2; ++k) {
        t.cos_q8[k] = static_cast<std::int32_t>(std::trunc(256.0L * std::cos(2.0L * pi * k / kFftSize)));
        t.sin_q8[k] = static_cast<std::int32_t>(std::trunc(-256.0L * std::sin(2.0L * pi * k / kFftSize)));
    }
    const long double one = pi / pi;  // 1, and as little a constant as pi
    for (int j = 0; j < 1024; ++j) {
        t.log2_q9[j] = static_cast<std::int32_t>(std::floor(512.0L * std::log2(one + j / 1024.0L)));
    }
    for (int i = 0; i <= kMaxCepstra; ++i) {
        for (int j = 0; j < kFilterBands; ++j) {
            std::int32_t d =
                static_cast<std::int32_t>(std::trunc(1024.0L * std::cos(pi * i * (j + 0.5L) / 23)));
            if (i > 0)
                d = std::clamp(d, -1023, 1023);
            t.dct_q10[i][j] = d;
        }
    }
    t.band_edge = kBandEdges;
    t.band_divisor = kBandDivisors;
    for (int b = 0; b < kFilterBands; ++b) {
        const int lo = kBandEdges[b];
        const int hi = kBandEdges[b + 2];
        const int h = (hi - lo) >> 1;
        int k = 0;
        for (; k < h; ++k)
            t.band_weight[b][k] = k + 1;
        int fall = (hi - lo) % 2 == 0 ? h : h + 1;
        for (; lo + k < hi; ++k)
            t.band_weight[b][k] = fall--;
    }
    FillWindow(t.window128, pi);
    FillWindow(t.window160, pi);
    FillWindow(t.window200, pi);
    FillWindow(t.window256, pi);
    return t;
}

}  // namespace

const FrontEndTables& GetFrontEndTables() {
#if defined(__clang__)
    // clang does not evaluate the library's math functions at compile time (the fuzzing build uses it).
    static const FrontEndTables tables = Generate(std::numbers::pi_v<long double>);
    return tables;
#else
    // Evaluated by the compiler, so the tables cost nothing at start-up.
    static constexpr FrontEndTables tables = Generate(std::numbers::pi_v<long double>);
    return tables;
#endif
}

FrontEndTables ComputeFrontEndTablesAtRunTime() {
    volatile long double pi =
        std::numbers::pi_v<long double>;  // keeps the compiler from folding the formulas
    return Generate(pi);
}

std::span<const std::int32_t> AnalysisWindow(int frame_length) {
    const FrontEndTables& t = GetFrontEndTables();
    switch (frame_length) {
        case 128:
            return t.window128;
        case 160:
            return t.window160;
        case 200:
            return t.window200;
        case 256:
            return t.window256;
        default:
            return {};
    }
}

std::int32_t Log2Q9(std::int32_t v) {
    if (v <= 0)
        return -32;
    const int e = std::bit_width(static_cast<std::uint32_t>(v)) - 1;
    const std::int32_t m = e <= 10 ? v << (10 - e) : v >> (e - 10);
    return 512 * e + GetFrontEndTables().log2_q9[m - 1024];
}

}  // namespace vsd
