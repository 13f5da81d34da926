// Real speech for recognizer tests: recordings of the spoken-digit set, padded with seeded room noise as a
// user speaking after a beep would produce, and helpers that feed PCM to the front end and the recognizer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recognizer/types.h"

namespace vsd::testing {

// "<data>/DIGIT_SPEAKER_REP.wav" of the shared spoken-digit set.
std::string DigitPath(int digit, const std::string& speaker, int repetition);

// The recording, or a test failure (and an empty vector) when it cannot be read.
std::vector<std::int16_t> LoadDigit(int digit, const std::string& speaker, int repetition);

// The recording surrounded by quiet room noise (0.4 s before, 4 s after), with a seed of its own.
std::vector<std::int16_t> PaddedDigit(int digit, const std::string& speaker, int repetition);

// Feature vectors of a recording as training computes them (a fresh front end).
std::vector<FeatureVector> Features(const std::vector<std::int16_t>& pcm);

// Word boundaries found by the speech detector in `frames` (start, end), or (-1, -1).
std::pair<std::int32_t, std::int32_t> DetectWord(const std::vector<FeatureVector>& frames);

}  // namespace vsd::testing
