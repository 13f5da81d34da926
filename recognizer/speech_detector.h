// End-point detector of a training utterance: finds where speech starts and ends in a stream of feature
// vectors by comparing a silence-only path with a path that may switch from silence to speech.
#pragma once

#include <array>
#include <cstdint>

#include "recognizer/types.h"

namespace vsd {

class SpeechDetector {
  public:
    enum Result : int {
        kNothingNew = 0,
        kStartFound = 1,
        kComplete = 2,
        kLimitAfterStart = 3,    // frame limit reached after the start, before the end
        kLimitWithoutStart = 4,  // frame limit reached and no start seen
    };

    // The detector starts from the first feature vector of the utterance.
    explicit SpeechDetector(const FeatureVector& first);

    // Feeds the next vector; start and end receive the frame numbers found so far (-1 until found).
    int Step(const FeatureVector& x, std::int32_t& start, std::int32_t& end);

    std::int32_t limit() const { return limit_; }
    std::int32_t seen() const { return seen_; }

  private:
    static constexpr int kWindow = 24;
    static constexpr int kStartVotes = 19;
    static constexpr int kEndRun = 32;
    static constexpr std::uint8_t kUnfilled = 255;

    std::int32_t silence_path_;
    std::int32_t speech_path_;
    std::array<std::uint8_t, kWindow> window_;
    std::int32_t speech_count_ = 0;  // speech frames in the window; the silence run while seeking the end
    std::int32_t seen_ = 1;
    std::int32_t limit_ = 200;
    std::int32_t start_ = -1;
    std::int32_t end_ = -1;
};

}  // namespace vsd
