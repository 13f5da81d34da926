#include "engine/noise_suppression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <vector>

#include "engine/capture_stages.h"
#include "engine/installed_settings.h"
#include "recognizer/background_noise.h"
#include "recognizer/wav_io.h"

namespace vsd::engine {
namespace {

std::vector<std::int16_t> Suppressed(const NoiseSuppression& setting, std::vector<std::int16_t> pcm) {
    NoiseSuppressor suppressor(setting);
    suppressor.Apply(pcm);
    return pcm;
}

double RmsOf(const std::vector<std::int16_t>& pcm, std::size_t first, std::size_t last) {
    return Rms(std::span(pcm).subspan(first, last - first));
}

TEST(NoiseSuppressionTest, ParsesTheFormsOfTheRegistryValue) {
    const struct {
        const char* text;
        std::optional<NoiseSuppression> expected;
    } cases[] = {
        {"off", NoiseSuppression{}},
        {" Off ", NoiseSuppression{}},
        {"0", NoiseSuppression{true, 0}},
        {"12", NoiseSuppression{true, 12}},
        {"18 dB", NoiseSuppression{true, 18}},
        {"30DB", NoiseSuppression{true, 30}},
        {"31", std::nullopt},
        {"-6", std::nullopt},
        {"+6", std::nullopt},
        {"12 db 3", std::nullopt},
        {"dB", std::nullopt},
        {"", std::nullopt},
        {"strong", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto setting = ParseNoiseSuppression(c.text);
        EXPECT_EQ(setting, c.expected);
        if (setting) {
            EXPECT_EQ(ParseNoiseSuppression(NoiseSuppressionText(*setting)), setting);  // reads back
        }
    }
    EXPECT_TRUE(ParseNoiseSuppression(kInstalledNoiseSuppression));
    EXPECT_EQ(InstalledNoiseSuppression(), *ParseNoiseSuppression(kInstalledNoiseSuppression));
}

// The integer FFT against the textbook transform in double precision, at full 16-bit scale through the
// window (the largest inputs the suppressor gives it), and back.
TEST(NoiseSuppressionTest, FftIsTheDiscreteFourierTransform) {
    std::array<std::int64_t, kSuppressorFrame> re{};
    std::array<std::int64_t, kSuppressorFrame> im{};
    std::uint32_t state = 12345;
    for (auto& v : re) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::int64_t>(static_cast<std::int32_t>(state)) >> 1;  // |v| < 2^30
    }
    const auto input = re;
    SuppressorFft(re, im, false);
    double largest_error = 0;
    double largest = 0;
    for (int k = 0; k < kSuppressorFrame; ++k) {
        std::complex<double> sum = 0;
        for (int n = 0; n < kSuppressorFrame; ++n) {
            sum += static_cast<double>(input[static_cast<std::size_t>(n)]) *
                   std::polar(1.0, -2 * std::numbers::pi * k * n / kSuppressorFrame);
        }
        const std::complex<double> got(static_cast<double>(re[static_cast<std::size_t>(k)]),
                                       static_cast<double>(im[static_cast<std::size_t>(k)]));
        largest_error = std::max(largest_error, std::abs(got - sum));
        largest = std::max(largest, std::abs(sum));
    }
    EXPECT_LT(largest_error, largest * 1e-3);
    SuppressorFft(re, im, true);
    for (std::size_t n = 0; n < kSuppressorFrame; ++n) {
        ASSERT_NEAR(static_cast<double>(re[n]) / kSuppressorFrame, static_cast<double>(input[n]),
                    std::abs(static_cast<double>(input[n])) * 1e-3 + 1e5)
            << n;
    }
}

// "off" hands every sample through as it came, with no delay; 0 dB suppresses nothing and rebuilds the
// input, 320 samples late, within the rounding of the Q15 twiddles (2 units, 4 near full scale).
TEST(NoiseSuppressionTest, OffChangesNothingAndZeroDecibelsRebuildsTheInputLate) {
    std::vector<std::int16_t> pcm = MakeBackgroundNoise(8000, 3000, 7);
    for (std::size_t i = 4000; i < 4400; ++i) {
        pcm[i] = (i / 40) % 2 ? 32767 : -32768;  // a full-scale square burst
    }
    EXPECT_EQ(Suppressed(NoiseSuppression{}, pcm), pcm);
    CaptureStages both_off;  // the capture path as the engine starts it
    std::vector<std::int16_t> heard = pcm;
    both_off.Apply(heard);
    EXPECT_EQ(heard, pcm);

    const auto rebuilt = Suppressed(NoiseSuppression{true, 0}, pcm);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSuppressorDelay); ++i) {
        ASSERT_EQ(rebuilt[i], 0) << i;
    }
    for (std::size_t i = kSuppressorDelay; i < pcm.size(); ++i) {
        ASSERT_NEAR(rebuilt[i], pcm[i - kSuppressorDelay], 2 + std::abs(pcm[i - kSuppressorDelay]) / 16384)
            << i;
    }
}

// In a steady, loud room the noise comes out lowered by about the most suppression, but never below a quiet
// room's level, and a quiet room's passes as it is; a word spoken in the noise keeps its level; and the
// samples are the same however the stream is cut into calls, and again after a reset.
TEST(NoiseSuppressionTest, LowersSteadyNoiseKeepsTheWordWhateverTheCuts) {
    std::vector<std::int16_t> word;
    std::string error;
    ASSERT_TRUE(ReadPcmWav((std::filesystem::path(VSD_SPEECH_DIR) / "3_jackson_0.wav").string(), word, error))
        << error;
    const std::size_t before = 8000;  // one second of the room before the word
    const auto noisy = PadWithNoise(word, NoiseRmsForSnr(word, 10), 99, static_cast<int>(before), 8000);
    for (const int decibels : {6, 12, 18}) {
        SCOPED_TRACE(decibels);
        const NoiseSuppression setting{true, decibels};
        const auto out = Suppressed(setting, noisy);
        // The room alone, from 0.25 s on (the floor is learnt by then) to the word.
        const double lowered_db =
            20 * std::log10(RmsOf(noisy, 2000, before) / RmsOf(out, 2000 + kSuppressorDelay, before));
        EXPECT_GT(lowered_db, decibels - 3.0);
        EXPECT_LT(lowered_db, decibels + 3.0);
        const auto quiet = MakeBackgroundNoise(16000, kQuietRoomRms, 5);
        const double quiet_db = 20 * std::log10(RmsOf(quiet, 2000, 15000) / RmsOf(Suppressed(setting, quiet),
                                                                                  2000 + kSuppressorDelay,
                                                                                  15000 + kSuppressorDelay));
        EXPECT_NEAR(quiet_db, 0.0, 0.5);
        // A room of RMS 400 comes out no quieter than a quiet room's RMS 100 over the band.
        const auto room = MakeBackgroundNoise(16000, 400, 6);
        const double room_rms =
            RmsOf(Suppressed(setting, room), 2000 + kSuppressorDelay, 15000 + kSuppressorDelay);
        EXPECT_NEAR(20 * std::log10(400 / room_rms), std::min(decibels, 12), 1.5);
        // The word: within 1.5 dB of its level in the noise, and a clear gain in signal-to-noise ratio.
        const double word_db =
            20 * std::log10(RmsOf(out, before + kSuppressorDelay, before + kSuppressorDelay + word.size()) /
                            RmsOf(noisy, before, before + word.size()));
        EXPECT_GT(word_db, -1.5);
        EXPECT_LT(word_db, 0.5);

        NoiseSuppressor suppressor(setting);
        std::vector<std::int16_t> pieces = noisy;
        std::size_t at = 0;
        for (std::size_t length = 1; at < pieces.size(); length = length * 7 % 641 + 1) {
            const std::size_t n = std::min(length, pieces.size() - at);
            suppressor.Apply(std::span(pieces).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(pieces, out);
        suppressor.Reset();
        std::vector<std::int16_t> again = noisy;
        suppressor.Apply(again);
        EXPECT_EQ(again, out);
    }
}

}  // namespace
}  // namespace vsd::engine
