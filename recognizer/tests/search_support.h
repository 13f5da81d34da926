// Real-speech material for search tests and benchmarks, and a plain reference search that the optimised one
// is compared with bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recognizer/types.h"

namespace vsd::testing {

// Sorted paths of every file of the shared spoken-digit set.
std::vector<std::string> SpokenDigitFiles();

// Feature vectors of a file (fresh front end, as training feeds it); empty when the file cannot be read.
std::vector<FeatureVector> FileFeatures(const std::string& path, std::uint32_t noise_seed = 0);

// A template shaped like a trained one: `states` single-Gaussian states over a uniform segmentation of
// `frames`, each with the mean and precision of its frames in the scaled domain and the matching gconst.
Template TrainedLikeTemplate(std::span<const FeatureVector> frames, int states);

// `template_count` trained-like 20-state templates of different recordings, and a stream of features of
// `utterances` other recordings, each with room noise before and after it.
struct SearchCorpus {
    std::vector<Template> templates;
    std::vector<FeatureVector> stream;
};
SearchCorpus MakeSearchCorpus(int template_count, int utterances);

// The search written plainly, one StateScore call per live state on the template bytes.
class ReferenceSearch {
  public:
    struct Entry {
        const Template* templ;
        int states;
        int index;
        std::vector<std::int32_t> score;
        std::vector<std::int16_t> entry_ref;
        std::vector<std::uint16_t> path_len;
        std::int32_t word_score;
        std::uint16_t exit_hold;
    };

    void AddTemplate(const Template& templ, int index);
    void Start(const FeatureVector& x);
    int Step(const FeatureVector& x);

    std::vector<Entry> entries;
    std::int32_t pre_score = 0, filler_score = 0, frame_count = 0;
    std::int32_t quiet_path = 0, speech_path = 0, run_length = 0;
    bool speech_started = false, speech_ended = false;

  private:
    int Decide() const;
};

}  // namespace vsd::testing
