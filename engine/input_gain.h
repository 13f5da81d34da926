// The input level stage of the capture path: the gain a phone's microphone path applies before the
// recognizer sees the samples. It is set by the engine's registry value "InputGain" (a text):
//
//   "off"      the samples pass untouched (the recognizer sees exactly what the capture delivered);
//   "N", "+N"  a fixed gain of N dB, N = 0..30;
//   "auto"     a slow automatic gain: up to kAutoMaxGainDb, reduced at once when a sample would rise above
//              kAutoTargetPeak and raised again slowly (about 6 dB per second) when the voice is quiet;
//   "auto N"   the same with at most N dB (0..30).
//
// Pure integer arithmetic, saturating to 16 bits, sample by sample: the result does not depend on how the
// samples are cut into calls. The engine's capture path and vtag run this same code on the same setting.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vsd::engine {

// Registry value of the engine's key ("Software\Microsoft\Speech") that selects the input gain.
inline constexpr const char16_t* kInputGainValueName = u"InputGain";

inline constexpr int kMaxInputGainDb = 30;
// Automatic gain: the peak it keeps the voice under (-12 dBFS), and its most gain by default.
inline constexpr std::int32_t kAutoTargetPeak = 8192;
inline constexpr int kAutoMaxGainDb = 20;

struct InputGain {
    enum class Mode { kOff, kFixed, kAutomatic };
    Mode mode = Mode::kOff;
    int decibels = 0;  // kFixed: the gain; kAutomatic: the most gain
    bool operator==(const InputGain&) const = default;
};

// A capture stage's setting text as its parser reads it: blanks around it cut, in lower case.
std::string SettingText(std::string_view text);

// The setting of a text as the registry value holds it (blanks around it and letter case ignored); none
// when the text is not one of the forms above.
std::optional<InputGain> ParseInputGain(std::string_view text);
// The text form of a setting ("off", "+12", "auto 20"), which ParseInputGain reads back.
std::string InputGainText(const InputGain& gain);

// The gain of `decibels` (0..30) in Q12.
std::int32_t GainQ12(int decibels);

// The setting a freshly installed phone has (kInstalledInputGain of engine/installed_settings.h).
InputGain InstalledInputGain();

// One capture's gain stage. Reset at the start of every capture (training utterance or recognition).
class InputGainStage {
  public:
    explicit InputGainStage(const InputGain& gain = {});

    void Reset();
    // Applies the gain in place.
    void Apply(std::span<std::int16_t> samples);

    const InputGain& setting() const { return gain_; }

  private:
    InputGain gain_;
    std::int32_t max_gain_q12_ = 4096;
    std::int32_t floor_ = 0;     // automatic: the envelope at which the gain is largest
    std::int32_t envelope_ = 0;  // automatic: the voice's peak envelope
};

}  // namespace vsd::engine
