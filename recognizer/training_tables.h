// Tables of template training, generated once from their defining formulas.
#pragma once

#include <array>
#include <cstdint>

namespace vsd {

struct TrainingTables {
    // LN[v] = floor(8192 * ln v) for v = 1..255 (Q13 natural log of a precision); LN[0] = 8192 is never
    // read because precisions are at least 1.
    std::array<std::int32_t, 256> ln;
    // W[q] = floor(16384 * exp(-q / 128)) for q = 0..1283: codebook smoothing weight of a score distance
    // of q * 512.
    std::array<std::int32_t, 1284> weight;
    // A[n] = floor(1024 * (n / 150)^(1/4)), A[0] = 0: mean adaptation weight (Q10) for n frames.
    std::array<std::int32_t, 160> mean_adapt;
    // B[n] = floor(1024 * (n / 250)^(1/4)), B[0] = 0: variance adaptation weight (Q10) for n frames.
    std::array<std::int32_t, 256> variance_adapt;
};

const TrainingTables& GetTrainingTables();

// Q13 offset of the log-determinant term of a trained state.
inline constexpr std::int64_t kGconstOffsetQ13 = 1724212;

}  // namespace vsd
