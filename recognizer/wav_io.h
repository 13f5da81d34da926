#pragma once
// Reading and writing the recognizer's audio files: RIFF/WAVE, 16-bit PCM, mono, 8000 Hz by default. Reading
// is strict: anything else (another rate, stereo, 8-bit or float samples, a truncated or malformed RIFF
// structure, a data chunk longer than the file) is refused with a one-line reason.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vsd {

inline constexpr int kSampleRate = 8000;

// Reads all samples of `path`. On failure returns false and sets `error` (the path is not included).
bool ReadPcmWav(const std::string& path, std::vector<std::int16_t>& samples, std::string& error,
                int sample_rate = kSampleRate);

// Writes `samples` as a 16-bit PCM mono WAV file, replacing `path`.
bool WritePcmWav(const std::string& path, std::span<const std::int16_t> samples, std::string& error,
                 int sample_rate = kSampleRate);

}  // namespace vsd
