// Builds a voice-tag template from one or two utterances: the state count follows the word length,
// states start from a uniform segmentation of codebook-smoothed statistics, are refined by repeated
// Viterbi alignment (segmental k-means) and end with a smoothed re-estimate from the raw features.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recognizer/types.h"

namespace vsd {

// One training utterance: all its frames, and the detected word boundaries (start = first frame of the
// word, end = first frame after it), which training moves to the final alignment.
struct TrainingUtterance {
    std::span<const FeatureVector> frames;
    std::int32_t start = -1;
    std::int32_t end = -1;
};

inline constexpr int kMinStates = 12;
inline constexpr int kMaxStates = kTemplateSlots;

// State count for a word of `length` frames, or -1 when the word is too short (24 frames or fewer).
int StateCountForLength(std::int32_t length);

// Trains `out` from 1 or 2 utterances. Returns the template length S * 50 + 1, or -1 when the shortest
// word is 24 frames or fewer. Slots beyond S are left as they were. `iterations` (if given) receives the
// number of alignment passes the refinement ran before the template stopped changing (at most 15).
int TrainTemplate(std::span<TrainingUtterance> utterances, Template& out, int* iterations = nullptr);

// State boundaries of an alignment: bounds[j] is the first frame of state j, bounds[S] the first frame
// after the word.
using StateBounds = std::array<std::int32_t, kMaxStates + 1>;

// Left-to-right Viterbi alignment of an utterance with the first S states of `t`, between a leading and a
// trailing background position. False when it yields no boundaries (4 frames or fewer, or the path
// never reached the trailing position); `bounds` is then unchanged.
bool AlignToTemplate(std::span<const FeatureVector> frames, const Template& t, StateBounds& bounds);

}  // namespace vsd
