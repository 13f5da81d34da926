#pragma once
// Per-dimension constants of the scaled feature domain, in feature-vector order (12 cepstra, then 12 deltas).

#include <array>
#include <cstdint>

#include "recognizer/types.h"

namespace vsd {

// Before scoring, feature byte j is widened to 32 bits and shifted left by kScaleShift[j]; state means live
// in this scaled domain.
inline constexpr std::array<int, kFeatureDims> kScaleShift = {0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 4,
                                                              0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4};

// Weight of precision * d * d per dimension as a power of two: positive = multiply by 2^w (left shift),
// negative = arithmetic right shift by -w.
inline constexpr std::array<int, kFeatureDims> kWeightLog2 = {0, 2, 2, 1, -1, -1, -1, -1, -3, -3, -2, -4,
                                                              4, 4, 2, 2, 0,  0,  -2, -2, -2, -2, -1, -3};

// Precision numerator per dimension: precision = kPrecisionNumerator / variance (clamped to 1..255).
// Weight * numerator is 65536 for every dimension.
inline constexpr std::array<std::int32_t, kFeatureDims> kPrecisionNumerator = {
    65536, 16384, 16384, 32768, 131072, 131072, 131072, 131072, 524288, 524288, 262144, 1048576,
    4096,  4096,  16384, 16384, 65536,  65536,  262144, 262144, 262144, 262144, 131072, 524288};

}  // namespace vsd
