/*
 * Parses the input gain setting and applies it to 16-bit samples in fixed-point arithmetic. A text
 * becomes an InputGain, and InputGainStage turns its decibels into a Q12 factor when it is built.
 * Fixed mode multiplies by that factor, while automatic mode uses it as the upper bound of a gain
 * derived from a peak envelope. That envelope carries over from one Apply call to the next until
 * Reset.
 */
#include "engine/input_gain.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "engine/installed_settings.h"

namespace vsd::engine {
namespace {

// round(4096 * 10^(dB / 20)) for 0..30 dB.
constexpr std::array<std::int32_t, kMaxInputGainDb + 1> kGainQ12 = {
    4096,  4596,  5157,  5786,  6492,  7284,  8173,   9170,   10289, 11544, 12953,
    14533, 16306, 18296, 20529, 23034, 25844, 28997,  32536,  36506, 40960, 45958,
    51566, 57858, 64917, 72838, 81726, 91698, 102887, 115441, 129527};

// The envelope is kept in Q8 sample units; between peaks it falls back towards its floor by 1/8192 of the
// distance per sample (a half-life of about 0.7 s at 8000 Hz).
constexpr int kEnvelopeShift = 8;
constexpr int kReleaseShift = 13;

std::int16_t Saturate(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// Adding 2048, half of 4096, rounds to the nearest value before the shift: 1000 at 8173 (6 dB)
// gives 1995. The product needs 64 bits, as 32768 * 129527 does not fit in 32.
std::int16_t Scale(std::int16_t x, std::int32_t gain_q12) {
    return Saturate((static_cast<std::int64_t>(x) * gain_q12 + 2048) >> 12);
}

// "N" or "+N" with N in 0..30.
std::optional<int> Decibels(std::string_view text) {
    // std::from_chars accepts no plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must have reached the end of the text, which is what refuses "12db".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > kMaxInputGainDb) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string SettingText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    std::string out;
    if (first != std::string_view::npos) {
        for (const char c : text.substr(first, last - first + 1)) {
            // std::tolower is undefined for negative values other than EOF, hence the step through
            // unsigned char.
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

std::optional<InputGain> ParseInputGain(std::string_view text) {
    const std::string t = SettingText(text);
    if (t == "off") {
        return InputGain{};
    }
    if (t == "auto") {
        return InputGain{InputGain::Mode::kAutomatic, kAutoMaxGainDb};
    }
    if (t.starts_with("auto ")) {
        // SettingText has cut trailing blanks, so something other than a blank must follow "auto "
        // and the search cannot fail.
        const std::string_view rest = std::string_view(t).substr(t.find_first_not_of(' ', 5));
        if (const auto db = Decibels(rest)) {
            return InputGain{InputGain::Mode::kAutomatic, *db};
        }
        return std::nullopt;
    }
    if (const auto db = Decibels(t)) {
        return InputGain{InputGain::Mode::kFixed, *db};
    }
    return std::nullopt;
}

std::string InputGainText(const InputGain& gain) {
    std::string text = gain.mode == InputGain::Mode::kFixed       ? "+"
                       : gain.mode == InputGain::Mode::kAutomatic ? "auto "
                                                                  : "off";
    if (gain.mode != InputGain::Mode::kOff) {
        text.append(std::to_string(gain.decibels));
    }
    return text;
}

InputGain InstalledInputGain() {
    static_assert(kInstalledInputGain.size() > 0);
    return ParseInputGain(kInstalledInputGain).value_or(InputGain{});
}

std::int32_t GainQ12(int decibels) {
    return kGainQ12[static_cast<std::size_t>(std::clamp(decibels, 0, kMaxInputGainDb))];
}

InputGainStage::InputGainStage(const InputGain& gain) : gain_(gain), max_gain_q12_(GainQ12(gain.decibels)) {
    // The envelope at which the automatic gain reaches its most: the target peak over that gain.
    floor_ = static_cast<std::int32_t>((static_cast<std::int64_t>(kAutoTargetPeak) << (12 + kEnvelopeShift)) /
                                       max_gain_q12_);
    // Needs the floor set above. At 20 dB the factor is 40960 and the floor 209715, about 819 in
    // sample units; peaks below that get the full gain.
    Reset();
}

void InputGainStage::Reset() {
    envelope_ = floor_;
}

void InputGainStage::Apply(std::span<std::int16_t> samples) {
    switch (gain_.mode) {
        case InputGain::Mode::kOff:
            return;
        case InputGain::Mode::kFixed:
            for (std::int16_t& x : samples) {
                x = Scale(x, max_gain_q12_);
            }
            return;
        case InputGain::Mode::kAutomatic:
            for (std::int16_t& x : samples) {
                // Widened before negating, so -32768 becomes 32768 without overflow.
                const std::int32_t level = (x < 0 ? -static_cast<std::int32_t>(x) : x) << kEnvelopeShift;
                if (level > envelope_) {
                    envelope_ = level;  // a louder peak lowers the gain at once, so it never clips
                } else {
                    // The shift makes the step 0 once the distance is below 8192, so the envelope
                    // settles at or slightly above the floor and never beneath it. That also keeps
                    // the divisor below from reaching zero.
                    envelope_ -= (envelope_ - floor_) >> kReleaseShift;
                }
                // A peak of 16384 gives an envelope of 4194304 and a gain of 2048, which halves it
                // to the target of 8192. The gain can thus fall below 4096, so loud voices are
                // turned down.
                const auto gain = static_cast<std::int32_t>(std::min<std::int64_t>(
                    (static_cast<std::int64_t>(kAutoTargetPeak) << (12 + kEnvelopeShift)) / envelope_,
                    max_gain_q12_));
                x = Scale(x, gain);
            }
            return;
    }
}

}  // namespace vsd::engine
