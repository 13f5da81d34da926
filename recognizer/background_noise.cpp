#include "recognizer/background_noise.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vsd {

std::vector<std::int16_t> MakeBackgroundNoise(std::size_t count, double rms, std::uint32_t seed) {
    // std::mt19937's output sequence is fixed by the standard, so the noise is the same on every
    // build; the Gaussian shape comes from a sum of four uniforms, not from a library distribution
    // whose algorithm is implementation-defined.
    std::mt19937 generator(seed);
    std::vector<double> shaped(count);
    double state = 0.0;
    double energy = 0.0;
    for (double& value : shaped) {
        double white = 0.0;
        for (int i = 0; i < 4; ++i) {
            white += static_cast<double>(generator()) / 4294967296.0 - 0.5;
        }
        // One-pole low-pass: room noise has most of its energy at low frequencies.
        state = 0.7 * state + white;
        value = state;
        energy += value * value;
    }
    std::vector<std::int16_t> noise(count);
    if (count == 0 || energy <= 0.0) {
        return noise;
    }
    const double gain = rms / std::sqrt(energy / static_cast<double>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const double scaled = std::clamp(std::round(shaped[i] * gain), -32768.0, 32767.0);
        noise[i] = static_cast<std::int16_t>(scaled);
    }
    // A rounded sample of 0 is fine, but a whole 80-sample run of zeros would look like digital
    // silence to the front end; at any sensible level that cannot happen, so guard the degenerate
    // case of a very low level by lifting zeros to +-1.
    if (rms < 8.0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (noise[i] == 0) {
                noise[i] = (i % 2 == 0) ? 1 : -1;
            }
        }
    }
    return noise;
}

double Rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0.0;
    }
    double energy = 0.0;
    for (const std::int16_t s : samples) {
        energy += static_cast<double>(s) * s;
    }
    return std::sqrt(energy / static_cast<double>(samples.size()));
}

std::vector<std::int16_t> PadWithNoise(std::span<const std::int16_t> speech, double noise_rms,
                                       std::uint32_t seed, int before_samples, int after_samples) {
    const std::size_t before = static_cast<std::size_t>(std::max(before_samples, 0));
    const std::size_t after = static_cast<std::size_t>(std::max(after_samples, 0));
    std::vector<std::int16_t> out = MakeBackgroundNoise(before + speech.size() + after, noise_rms, seed);
    for (std::size_t i = 0; i < speech.size(); ++i) {
        const int mixed = out[before + i] + speech[i];
        out[before + i] = static_cast<std::int16_t>(std::clamp(mixed, -32768, 32767));
    }
    return out;
}

double NoiseRmsForSnr(std::span<const std::int16_t> speech, double snr_db) {
    return Rms(speech) / std::pow(10.0, snr_db / 20.0);
}

}  // namespace vsd
