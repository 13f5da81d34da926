// The noise suppressor of the capture path: as a phone's microphone path does, it lowers the steady noise of
// the room before the recognizer hears it. It is set by the engine's registry value "NoiseSuppression" (a
// text, or a REG_DWORD number of dB):
//
//   "off"  the samples pass untouched, with no delay;
//   "N"    at most N dB of suppression (0..30): frequencies where only the room's noise is heard are lowered
//          by up to N dB, those where speech stands above it pass; the room is never taken below the level
//          of a quiet one (RMS 100 over the band, -50 dBFS), so a quiet room is left as it is.
//
// How: 256-sample frames every 128 samples (32 ms, half overlapping) with a square-root Hann window before
// and after, a 256-point FFT, a noise floor per frequency bin tracked slowly (it falls quickly, rises about
// 1 dB per second, and barely while speech stands above it), a Wiener gain on a decision-directed estimate
// of the speech-to-noise ratio (few isolated peaks, so little "musical" noise), the gain held at or above
// -N dB and at or above what takes the frame's noise to a quiet room's level, and overlap-add back into one
// continuous stream, 320 samples (40 ms) late; the first 320 samples of a capture are silence. Integer
// arithmetic only (64-bit where a product needs it, saturated to 16 bits at the end), sample by sample: the
// result does not depend on how the samples are cut into calls. The engine's capture path and vtag run this
// same code on the same setting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vsd::engine {

// Registry value of the engine's key ("Software\Microsoft\Speech") that selects the noise suppression.
inline constexpr const char16_t* kNoiseSuppressionValueName = u"NoiseSuppression";

inline constexpr int kMaxNoiseSuppressionDb = 30;
inline constexpr int kSuppressorFrame = 256;                 // samples per analysis frame
inline constexpr int kSuppressorHop = kSuppressorFrame / 2;  // new samples per frame
// How late the stream comes out: a frame, and 64 samples more, so that the delay is whole 80-sample steps of
// the recognizer's front end (its frames fall on the same samples of the word as without the suppressor).
inline constexpr int kSuppressorLate = 64;
inline constexpr int kSuppressorDelay = kSuppressorFrame + kSuppressorLate;
inline constexpr int kSuppressorBins = kSuppressorFrame / 2 + 1;

struct NoiseSuppression {
    bool enabled = false;
    int decibels = 0;  // the most suppression
    bool operator==(const NoiseSuppression&) const = default;
};

// The setting of a text as the registry value holds it ("off", or N / "N dB" with N in 0..30; blanks and
// letter case ignored); none when the text is no setting.
std::optional<NoiseSuppression> ParseNoiseSuppression(std::string_view text);
// The text form of a setting ("off", "12"), which ParseNoiseSuppression reads back.
std::string NoiseSuppressionText(const NoiseSuppression& setting);

// The setting a freshly installed phone has (kInstalledNoiseSuppression of engine/installed_settings.h).
NoiseSuppression InstalledNoiseSuppression();

// The 256-point FFT the suppressor uses, in place on 64-bit parts: `inverse` turns the sign of the
// exponent; neither direction scales. Twiddles are Q15, each product rounded. Inputs up to 2^31 in
// magnitude keep every intermediate product inside 64 bits.
void SuppressorFft(std::array<std::int64_t, kSuppressorFrame>& re,
                   std::array<std::int64_t, kSuppressorFrame>& im, bool inverse);

// One capture's suppressor. Reset at the start of every capture (training utterance or recognition): the
// noise floor is learnt again from the first frames, which a phone hears before the user speaks.
class NoiseSuppressor {
  public:
    explicit NoiseSuppressor(const NoiseSuppression& setting = {});

    void Reset();
    // Suppresses in place: each sample is replaced by the output kSuppressorDelay samples behind it.
    void Apply(std::span<std::int16_t> samples);

    const NoiseSuppression& setting() const { return setting_; }

  private:
    void ProcessFrame();

    NoiseSuppression setting_;
    std::int32_t floor_q15_ = 32768;                      // the lowest gain
    std::array<std::int16_t, kSuppressorFrame> input_{};  // the frame being filled: last hop, then this one
    std::array<std::int64_t, kSuppressorHop> overlap_{};  // second half of the last frame's output (Q15)
    std::array<std::int16_t, kSuppressorHop> ready_{};    // finished output, handed out during this hop
    std::array<std::int16_t, kSuppressorLate> late_{};    // the last samples handed out of ready_
    int late_position_ = 0;
    int position_ = 0;                                      // samples of this hop received
    int frames_ = 0;                                        // frames analysed since the reset (saturating)
    std::array<std::int64_t, kSuppressorBins> smoothed_{};  // smoothed power per bin
    std::array<std::int64_t, kSuppressorBins> noise_{};     // the noise floor per bin
    std::array<std::int64_t, kSuppressorBins> clean_{};     // last frame's estimate of the speech's power
};

}  // namespace vsd::engine
