/*
 * Turns recordings of one word into a template of single-Gaussian states. The state count comes
 * from the shortest utterance, and each utterance is first cut into equal parts, one per state.
 * States are estimated from codebook-smoothed frame statistics, then alignment and estimation
 * alternate, each using the other's latest result, until the template bytes stop changing or the
 * pass limit is reached. A last alignment feeds an estimate from the raw feature bytes, which
 * takes the smoothed template as its prior and so must come last.
 */
#include "recognizer/template_trainer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognizer/background_models.h"
#include "recognizer/codebook.h"
#include "recognizer/feature_dims.h"
#include "recognizer/fixed_point.h"
#include "recognizer/state_score.h"
#include "recognizer/training_tables.h"

namespace vsd {
namespace {

constexpr int kMaxIterations = 15;
// Start value for positions no path has reached. At 2^28 it is meant to lose against real path
// scores, yet leaves room below 2^31 for the frame scores added to it.
constexpr std::int32_t kUnreachedQ13 = 268435456;
constexpr std::uint32_t kSmoothingCutoff = 655359;  // beyond this distance a codebook entry weighs 0

// Codebook-smoothed statistics of one frame: per dimension the weighted mean (Q8) and second moment of
// the codebook entries, weighted by how close each entry is to the frame.
struct SmoothedFrame {
    std::array<std::int16_t, kFeatureDims> mean;
    std::array<std::uint16_t, kFeatureDims> second;
};

// Works in two passes because weights depend on the distance to the closest entry, which is known
// only after the whole codebook has been scored.
SmoothedFrame Smooth(const FeatureVector& x, const TrainingTables& tables) {
    std::array<std::uint32_t, kCodebookEntries> distance;
    std::uint32_t best = 0xFFFFFFFFu;
    for (int k = 0; k < kCodebookEntries; ++k) {
        distance[k] = static_cast<std::uint32_t>(StateScore(CodebookState(k), x));
        best = std::min(best, distance[k]);
    }
    std::int64_t weight_sum = 0;
    std::array<std::int64_t, kFeatureDims> mean_sum{};
    std::array<std::int64_t, kFeatureDims> second_sum{};
    for (int k = 0; k < kCodebookEntries; ++k) {
        // Relative to the closest entry, so that entry has d = 0 however far the frame lies from
        // the whole codebook.
        const std::uint32_t d = distance[k] - best;
        if (d > kSmoothingCutoff) {
            continue;
        }
        const std::int32_t q = static_cast<std::int32_t>(d / 512);
        const std::int32_t r = static_cast<std::int32_t>(d % 512);
        // Linear interpolation between table points 512 apart. For d = 1280, q = 2 and r = 256,
        // giving the midpoint of weight[2] and weight[3]. The largest d let through, 655359, gives
        // q = 1279, so index 1280 is the highest read.
        const std::int32_t w = tables.weight[q] - fx::Sar32((tables.weight[q] - tables.weight[q + 1]) * r, 9);
        if (w == 0) {
            continue;
        }
        weight_sum += w;
        for (int j = 0; j < kFeatureDims; ++j) {
            const CodebookMoment m = CodebookStatistic(k, j);
            mean_sum[j] += static_cast<std::int64_t>(w) * m.mean;
            second_sum[j] += static_cast<std::int64_t>(w) * m.second_moment;
        }
    }
    SmoothedFrame out{};
    // The closest entry always weighs W[0] = 16384, so the sum is never 0.
    for (int j = 0; j < kFeatureDims; ++j) {
        // The shift comes before the division so that the mean keeps 8 fraction bits; the second
        // moment stays in whole units, matching the square of a mean byte.
        out.mean[j] = static_cast<std::int16_t>(fx::Shl64(mean_sum[j], 8) / weight_sum);
        out.second[j] = static_cast<std::uint16_t>(static_cast<std::uint64_t>(second_sum[j]) /
                                                   static_cast<std::uint64_t>(weight_sum));
    }
    return out;
}

std::uint8_t PrecisionFromVariance(std::int32_t dim, std::int64_t variance) {
    // Integer rounding can leave a variance of zero or below, hence the floor of 1 before
    // dividing. The result stays in 1..255, so a stored precision is never 0.
    const std::int64_t precision = kPrecisionNumerator[dim] / std::max<std::int64_t>(variance, 1);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(precision, 1, 255));
}

// Writes the count byte and the gconst of a single-Gaussian state whose precisions are already set.
void FinishState(std::uint8_t* state, const TrainingTables& tables) {
    std::int64_t log_sum = 0;
    for (int j = 0; j < kFeatureDims; ++j) {
        // State layout: byte 0 is the component count, byte 1 the gconst, then a mean and
        // precision pair per dimension at 2 + 2j and 3 + 2j. The precision byte itself is the
        // table index.
        log_sum += tables.ln[state[3 + 2 * j]];
    }
    state[0] = 1;
    state[1] =
        static_cast<std::uint8_t>(std::min<std::int64_t>(255, fx::Sar64(kGconstOffsetQ13 - log_sum, 13)));
}

// One utterance's view for the estimators. The pointers are not owned, so the utterances and
// smoothed vectors must stay in place while this is used. State k owns frames bounds[k] up to but
// excluding bounds[k + 1], so neighbouring states share a bound but no frame.
struct Segmented {
    const TrainingUtterance* utterance;
    const std::vector<SmoothedFrame>* smoothed;
    StateBounds bounds;
};

// Calls visit(segment, frame) for every frame that the segmentations give state k; returns their number.
template <typename Visit>
std::int64_t ForStateFrames(std::span<const Segmented> segments, int k, Visit&& visit) {
    std::int64_t n = 0;
    for (const Segmented& s : segments) {
        for (std::int32_t f = s.bounds[k]; f < s.bounds[k + 1]; ++f, ++n) {
            visit(s, f);
        }
    }
    return n;
}

// Estimate of every state from the smoothed statistics of the frames the segmentation gives it.
void EstimateFromSmoothed(std::span<const Segmented> segments, int states, Template& t,
                          const TrainingTables& tables) {
    for (int k = 0; k < states; ++k) {
        std::array<std::int64_t, kFeatureDims> sum_mean{};
        std::array<std::uint64_t, kFeatureDims> sum_second{};
        const std::int64_t n = ForStateFrames(segments, k, [&](const Segmented& s, std::int32_t f) {
            const SmoothedFrame& frame = (*s.smoothed)[f];
            for (int j = 0; j < kFeatureDims; ++j) {
                sum_mean[j] += frame.mean[j];
                sum_second[j] += frame.second[j];
            }
        });
        if (n == 0) {
            continue;  // cannot happen for boundaries from segmentation or alignment; keep the state
        }
        std::uint8_t* state = TemplateState(t, k);
        for (int j = 0; j < kFeatureDims; ++j) {
            const std::int64_t mean = sum_mean[j] / n;
            // Drops the Q8 fraction by rounding down: 300 becomes 1 and -1 becomes -1.
            const std::int64_t mean_byte =
                mean > 32767 ? 127 : std::max<std::int64_t>(fx::Sar64(mean, 8), -128);
            // Taken around the stored mean byte, not the exact mean, so the precision also covers
            // the rounding of the mean. A second moment of 10 with mean byte 1 gives 9.
            const std::int64_t variance =
                static_cast<std::int64_t>(sum_second[j] / static_cast<std::uint64_t>(n)) -
                mean_byte * mean_byte;
            state[2 + 2 * j] = static_cast<std::uint8_t>(static_cast<std::int8_t>(mean_byte));
            state[3 + 2 * j] = PrecisionFromVariance(j, variance);
        }
        FinishState(state, tables);
    }
}

// Final estimate from the raw feature bytes, adapted from the current state by weights that grow with
// the state's frame count.
void EstimateFromRaw(std::span<const Segmented> segments, int states, Template& t,
                     const TrainingTables& tables) {
    for (int k = 0; k < states; ++k) {
        std::array<std::int64_t, kFeatureDims> sum_x{};
        std::array<std::int64_t, kFeatureDims> sum_xx{};
        const std::int64_t n = ForStateFrames(segments, k, [&](const Segmented& s, std::int32_t f) {
            const FeatureVector& x = s.utterance->frames[f];
            for (int j = 0; j < kFeatureDims; ++j) {
                sum_x[j] += x[j];
                sum_xx[j] += x[j] * x[j];
            }
        });
        if (n == 0) {
            continue;
        }
        // Counts beyond the adaptation tables take their last entry.
        const std::int64_t a = tables.mean_adapt[std::min<std::int64_t>(n, tables.mean_adapt.size() - 1)];
        const std::int64_t b =
            tables.variance_adapt[std::min<std::int64_t>(n, tables.variance_adapt.size() - 1)];
        std::uint8_t* state = TemplateState(t, k);
        for (int j = 0; j < kFeatureDims; ++j) {
            const int sh = kScaleShift[j];
            const std::int64_t num = kPrecisionNumerator[j];
            // The old mean and precision are the prior and must be read before the new bytes
            // overwrite them below.
            const std::int64_t mo = static_cast<std::int8_t>(state[2 + 2 * j]);
            const std::int64_t v = std::max<std::uint8_t>(state[3 + 2 * j], 1);
            // Raw bytes are shifted by the dimension's scale to the units of the stored mean; the
            // squares further down therefore need twice the shift.
            const std::int64_t e = fx::Shl64(sum_x[j], sh) / n;
            // With mo = 10, e = 30 and a = 512 the mean moves halfway, to 20.
            const std::int64_t mean = std::clamp<std::int64_t>(mo + fx::Sar64(a * (e - mo), 10), -128, 127);
            const std::int64_t h = static_cast<std::int64_t>(
                static_cast<std::uint64_t>(fx::Shl64(sum_xx[j], 2 * sh)) / static_cast<std::uint64_t>(n));
            // The three terms add up to the variance of a mixture of prior and data with weights 1
            // - b and b: the prior variance (recovered as num / v), the spread between the two
            // means, and the data variance. With b = 512, prior variance 40, data variance 60 and
            // means 20 apart, they are 20 + 100 + 30 = 150.
            const std::int64_t prior_term = fx::Sar64(((1024 - b) * num) / v, 10);
            const std::int64_t shift_term =
                fx::Sar64(fx::Sar64((1024 - b) * b * (e - mo), 10) * (e - mo), 10);
            const std::int64_t data_term = fx::Sar64(b * (h - e * e), 10);
            state[2 + 2 * j] = static_cast<std::uint8_t>(static_cast<std::int8_t>(mean));
            state[3 + 2 * j] = PrecisionFromVariance(j, prior_term + shift_term + data_term);
        }
        FinishState(state, tables);
    }
}

}  // namespace

// Lengths are in frames. 25 to 44 give kMinStates, then every 5 frames add one state up to
// kMaxStates: 47 gives kMinStates + 1. Shorter words are refused with -1.
int StateCountForLength(std::int32_t length) {
    if (length <= 24) {
        return -1;
    }
    if (length < 41) {
        return kMinStates;
    }
    return std::min(kMinStates + (length - 40) / 5, kMaxStates);
}

// Viterbi alignment over positions 0 (background before the word), 1..states, and states + 1
// (background after it). A path may stay or advance by one position per frame. On failure it
// returns false and leaves bounds as they were.
bool AlignToTemplate(std::span<const FeatureVector> frames, const Template& t, StateBounds& bounds) {
    const int count = static_cast<int>(frames.size());
    const int states = TemplateStateCount(t);
    if (count <= 4 || states < 1 || states > kMaxStates) {
        return false;
    }
    const int trailing = states + 1;
    std::array<std::int32_t, kMaxStates + 2> score;
    score.fill(kUnreachedQ13);
    // Acts as a background frame ahead of the first one, so the word may begin at frame 0.
    score[0] = fx::Sar32(StateScore(BackgroundSet(), frames[0]), 13);
    // One word of back-pointer bits per frame: bit k set when position k was entered from k - 1.
    std::vector<std::uint32_t> back(static_cast<std::size_t>(count));
    int step = 1;
    for (int f = 0; f < count; ++f, ++step) {
        const FeatureVector& x = frames[f];
        const std::int32_t g = fx::Sar32(StateScore(BackgroundSet(), x), 13);
        // Steps run from 1 to count, so the last one wraps to slot 0, which no other step uses;
        // the traceback applies the same modulo.
        std::uint32_t& word = back[step % count];
        word = 0;
        // Positions are updated from right to left, with position 0 last, so each reads its left
        // neighbour's score from the previous frame. The opposite order would let a path cross
        // several states in one frame. On a tie the path stays where it is.
        if (score[states] < score[trailing]) {
            word |= 1u << trailing;
        }
        score[trailing] = fx::WrapAdd32(g, std::min(score[states], score[trailing]));
        for (int k = states; k >= 1; --k) {
            if (score[k - 1] < score[k]) {
                word |= 1u << k;
            }
            const std::int32_t local = fx::Sar32(StateScore(TemplateState(t, k - 1), x), 13);
            score[k] = fx::WrapAdd32(local, std::min(score[k - 1], score[k]));
        }
        score[0] = fx::WrapAdd32(score[0], g);
    }
    StateBounds found = bounds;
    // The path must end in the trailing background, so at least one frame follows the word.
    int position = trailing;
    for (int n = count; n >= 1 && position > 0; --n) {
        if ((back[n % count] >> position) & 1u) {
            // Step n handles frame n - 1, the first frame of the position entered. A bit for
            // position 3 at step 12 sets found[2] = 11. Since each move also uses up a step, every
            // state gets at least one frame.
            found[position - 1] = n - 1;
            position -= 1;
        }
    }
    if (position != 0) {
        return false;
    }
    bounds = found;
    return true;
}

// Returns the number of template bytes used, or -1 for no utterances, a bad range or too short a
// word. The start and end of the utterances are overwritten with the aligned word limits.
int TrainTemplate(std::span<TrainingUtterance> utterances, Template& out, int* iterations) {
    if (utterances.empty()) {
        return -1;
    }
    // The shortest utterance sets the state count because all utterances share one template and
    // must each fill its states.
    std::int32_t shortest = utterances[0].end - utterances[0].start;
    for (const TrainingUtterance& u : utterances) {
        if (u.start < 0 || u.end < u.start || u.end > static_cast<std::int32_t>(u.frames.size())) {
            return -1;
        }
        shortest = std::min(shortest, u.end - u.start);
    }
    const int states = StateCountForLength(shortest);
    if (states < 0) {
        return -1;
    }
    out[0] = static_cast<std::uint8_t>(states);
    const TrainingTables& tables = GetTrainingTables();

    std::vector<std::vector<SmoothedFrame>> smoothed(utterances.size());
    std::vector<Segmented> segments(utterances.size());
    for (std::size_t u = 0; u < utterances.size(); ++u) {
        const TrainingUtterance& utt = utterances[u];
        smoothed[u].reserve(utt.frames.size());
        // All frames are smoothed once up front, including those outside start..end, because
        // alignment can move the word limits anywhere in the recording.
        for (const FeatureVector& x : utt.frames) {
            smoothed[u].push_back(Smooth(x, tables));
        }
        segments[u].utterance = &utt;
        segments[u].smoothed = &smoothed[u];
        for (int j = 0; j <= states; ++j) {
            // Even split: start 10, length 47 and 8 states put bound 3 at 10 + 141 / 8 = 27. Bound
            // 0 is start and the last bound is exactly end.
            segments[u].bounds[j] = utt.start + (j * (utt.end - utt.start)) / states;
        }
    }
    EstimateFromSmoothed(segments, states, out, tables);

    const std::size_t used = static_cast<std::size_t>(states) * kSingleStateBytes + 1;
    std::array<std::uint8_t, kTemplateBytes> previous;
    int passes = 0;
    while (passes < kMaxIterations) {
        ++passes;
        std::memcpy(previous.data(), out.data(), used);
        for (std::size_t u = 0; u < utterances.size(); ++u) {
            // If no alignment is found, the utterance keeps its previous bounds and still
            // contributes to the estimate.
            AlignToTemplate(utterances[u].frames, out, segments[u].bounds);
            utterances[u].start = segments[u].bounds[0];
            utterances[u].end = segments[u].bounds[states];
        }
        EstimateFromSmoothed(segments, states, out, tables);
        // Alignment depends only on the frames and the template, so unchanged bytes mean another
        // pass would change nothing.
        if (std::memcmp(previous.data(), out.data(), used) == 0) {
            break;
        }
    }

    if (iterations != nullptr) {
        *iterations = passes;
    }

    for (std::size_t u = 0; u < utterances.size(); ++u) {
        // When the loop stops at the pass limit, the bounds belong to the template before the last
        // estimate, so they are brought up to date for the raw estimate.
        AlignToTemplate(utterances[u].frames, out, segments[u].bounds);
        utterances[u].start = segments[u].bounds[0];
        utterances[u].end = segments[u].bounds[states];
    }
    EstimateFromRaw(segments, states, out, tables);
    return static_cast<int>(used);
}

}  // namespace vsd
