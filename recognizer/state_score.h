#pragma once
// Distance between one feature vector and one Gaussian state (smaller is closer), the single scoring
// primitive of search, training and end-pointing.

#include <cstdint>

#include "recognizer/types.h"

namespace vsd {

// Score of a state with no components (count byte <= 0): unreachable for every caller.
inline constexpr std::int32_t kEmptyStateScore = 1073741823;  // 2^30 - 1

// For each component: P = (gconst << 16) + sum over dimensions of weight_j(precision_j * d_j * d_j), with
// d_j = (x_j << scaleShift_j) - mean_j, each weighted term shifted on its own; the result is the smallest P,
// arithmetically shifted right by one. All arithmetic is 32-bit two's complement, wrapping.
// When `state` is NonSpeechModel() its components 4 and 5 score with gconst + 5.
std::int32_t StateScore(const std::uint8_t* state, const FeatureVector& x);

}  // namespace vsd
