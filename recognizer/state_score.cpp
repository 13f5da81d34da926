/*
 * Scores a vector against a packed Gaussian state by keeping its cheapest component, in wrapping
 * integer arithmetic.
 */
#include "recognizer/state_score.h"

#include <limits>

#include "recognizer/background_models.h"
#include "recognizer/feature_dims.h"
#include "recognizer/fixed_point.h"

namespace vsd {

std::int32_t StateScore(const std::uint8_t* state, const FeatureVector& x) {
    const int count = static_cast<std::int8_t>(state[0]);
    if (count <= 0)
        return kEmptyStateScore;
    // Compares addresses, so a copy of the model's bytes would not get the gconst increase.
    const bool non_speech = state == NonSpeechModel();

    std::int32_t scaled[kFeatureDims];
    for (int j = 0; j < kFeatureDims; ++j)
        scaled[j] = fx::WrapShl32(x[j], kScaleShift[j]);

    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (int i = 0; i < count; ++i) {
        // A component is its gconst byte, then a signed mean and an unsigned precision per
        // dimension.
        const std::uint8_t* c = state + 1 + i * kComponentBytes;
        const std::int32_t gconst = c[0] + (non_speech && i >= 4 ? 5 : 0);
        std::int32_t p = fx::WrapShl32(gconst, 16);
        for (int j = 0; j < kFeatureDims; ++j) {
            const std::int32_t d = fx::WrapSub32(scaled[j], static_cast<std::int8_t>(c[1 + 2 * j]));
            const std::int32_t t = fx::WrapMul32(fx::WrapMul32(c[2 + 2 * j], d), d);
            const int w = kWeightLog2[j];
            // Right shifts drop low bits, so shifting the sum instead would differ: 3 and 3
            // shifted by 1 give 2, not 3.
            p = fx::WrapAdd32(p, w >= 0 ? fx::WrapShl32(t, w) : fx::Sar32(t, -w));
        }
        if (p < best)
            best = p;
    }
    return fx::Sar32(best, 1);
}

}  // namespace vsd
