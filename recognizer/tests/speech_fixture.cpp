/*
 * Turns digit recordings into test input: a name becomes a path, the path PCM, and the PCM feature
 * vectors. Noise padding can be added before the feature step. DetectWord then runs a detector
 * over those vectors to find the word.
 */
#include "recognizer/tests/speech_fixture.h"

#include <gtest/gtest.h>

#include "recognizer/background_noise.h"
#include "recognizer/feature_extractor.h"
#include "recognizer/speech_detector.h"
#include "recognizer/wav_io.h"

namespace vsd::testing {

std::string DigitPath(int digit, const std::string& speaker, int repetition) {
    return std::string(VSD_SPEECH_DIR) + "/" + std::to_string(digit) + "_" + speaker + "_" +
           std::to_string(repetition) + ".wav";
}

std::vector<std::int16_t> LoadDigit(int digit, const std::string& speaker, int repetition) {
    std::vector<std::int16_t> pcm;
    std::string error;
    const std::string path = DigitPath(digit, speaker, repetition);
    EXPECT_TRUE(ReadPcmWav(path, pcm, error)) << path << ": " << error;
    return pcm;
}

std::vector<std::int16_t> PaddedDigit(int digit, const std::string& speaker, int repetition) {
    // The seed depends only on the arguments, so each run gets identical noise: digit 3,
    // "jackson", repetition 2 gives 3000 + 14 + 7 = 3021.
    const std::uint32_t seed = static_cast<std::uint32_t>(digit * 1000 + repetition * 7 + speaker.size());
    return PadWithNoise(LoadDigit(digit, speaker, repetition), kQuietRoomRms, seed);
}

std::vector<FeatureVector> Features(const std::vector<std::int16_t>& pcm) {
    std::vector<FeatureVector> frames;
    for (const FeatureFrame& frame : UtteranceFeatures(pcm)) {
        frames.push_back(frame.vector);
    }
    return frames;
}

std::pair<std::int32_t, std::int32_t> DetectWord(const std::vector<FeatureVector>& frames) {
    if (frames.empty()) {
        return {-1, -1};
    }
    // Frame 0 is consumed by the constructor, so stepping begins at frame 1. Stopping at kComplete
    // keeps later frames from altering the boundaries.
    SpeechDetector detector(frames[0]);
    std::int32_t start = -1;
    std::int32_t end = -1;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (detector.Step(frames[i], start, end) >= SpeechDetector::kComplete) {
            break;
        }
    }
    return {start, end};
}

}  // namespace vsd::testing
