// Seeded background noise for feeding recordings to the recognizer as if spoken in a room: a user
// speaks after a beep, with room noise before and after the word and never digital silence (the
// front end skips all-zero frames and the search needs background after the word to decide).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vsd {

// Default level of the padding noise: RMS 40 of 32767 (about -58 dBFS), a quiet room.
inline constexpr double kQuietRoomRms = 40.0;
// Silence placed around a word: 0.4 s before (the engine drops its pre-roll and the user reacts
// to the beep) and 4 s after (the engine listens that long after the pre-roll and then decides).
inline constexpr int kPadBeforeSamples = 3200;
inline constexpr int kPadAfterSamples = 32000;

// Low-pass shaped Gaussian noise with exactly the requested RMS over `count` samples; the same
// seed always gives the same samples.
std::vector<std::int16_t> MakeBackgroundNoise(std::size_t count, double rms, std::uint32_t seed);

// RMS of a recording (0 for an empty one).
double Rms(std::span<const std::int16_t> samples);

// The recording with noise of `noise_rms` before, under and after it (saturating to 16 bits).
std::vector<std::int16_t> PadWithNoise(std::span<const std::int16_t> speech, double noise_rms,
                                       std::uint32_t seed, int before_samples = kPadBeforeSamples,
                                       int after_samples = kPadAfterSamples);

// Noise RMS that gives `snr_db` against the power of the speech recording.
double NoiseRmsForSnr(std::span<const std::int16_t> speech, double snr_db);

}  // namespace vsd
