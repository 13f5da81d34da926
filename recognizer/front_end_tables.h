#pragma once
// Constant tables of the feature extractor, computed from their defining formulas by the compiler.

#include <array>
#include <cstdint>
#include <span>

namespace vsd {

inline constexpr int kFftSize = 256;
inline constexpr int kFilterBands = 23;
inline constexpr int kMaxCepstra = 13;  // cepstrum count limit; coefficient 0 is the energy

struct FrontEndTables {
    bool operator==(const FrontEndTables&) const = default;

    // Q8 twiddles: cos_q8[t] = trunc(256 cos(2 pi t / 256)), sin_q8[t] = trunc(-256 sin(2 pi t / 256)), t =
    // 0..128.
    std::array<std::int32_t, kFftSize / 2 + 1> cos_q8;
    std::array<std::int32_t, kFftSize / 2 + 1> sin_q8;
    // log2_q9[j] = floor(512 log2(1 + j / 1024)), j = 0..1023: fractional part of log2 in Q9.
    std::array<std::int32_t, 1024> log2_q9;
    // dct_q10[i][j] = trunc(1024 cos(pi i (j + 0.5) / 23)), i = 0..13, with the centre entries of the even
    // rows i >= 2 held at +-1023 so that only row 0 reaches 1024.
    std::array<std::array<std::int32_t, kFilterBands>, kMaxCepstra + 1> dct_q10;
    // Triangular filter bank over FFT bins 1..128: band b covers bins band_edge[b] .. band_edge[b + 2] - 1
    // with integer weights rising 1, 2, ... and falling back; band_weight[b][k] is the weight of bin
    // band_edge[b] + k.
    std::array<std::int32_t, kFilterBands + 2> band_edge;
    std::array<std::array<std::int32_t, 32>, kFilterBands> band_weight;
    // Divisor of each band, equal to the sum of its weights.
    std::array<std::int32_t, kFilterBands> band_divisor;
    // Q8 Hamming windows for the four supported frame lengths 128, 160, 200, 256:
    // w[i] = min(255, floor(256 (0.54 - 0.46 cos(2 pi i / (n - 1))))).
    std::array<std::int32_t, 128> window128;
    std::array<std::int32_t, 160> window160;
    std::array<std::int32_t, 200> window200;
    std::array<std::int32_t, 256> window256;
};

const FrontEndTables& GetFrontEndTables();

// The same tables computed from the formulas when called, with the library's functions (for checking that the
// compiler's evaluation agrees with them).
FrontEndTables ComputeFrontEndTablesAtRunTime();

// Window table of a supported frame length (empty for any other length).
std::span<const std::int32_t> AnalysisWindow(int frame_length);

// log2 of a band value in Q9: -32 for v <= 0, 0 for v = 1, otherwise 512 floor(log2 v) + table fraction.
std::int32_t Log2Q9(std::int32_t v);

}  // namespace vsd
