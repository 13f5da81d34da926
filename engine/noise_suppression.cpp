#include "engine/noise_suppression.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <utility>

#include "engine/input_gain.h"
#include "engine/installed_settings.h"

namespace vsd::engine {
namespace {

// round(32768 * cos(2 pi k / 256)) for k = 0..64; the other angles by symmetry.
constexpr std::array<std::int32_t, 65> kCosQ15 = {
    32768, 32758, 32729, 32679, 32610, 32522, 32413, 32286, 32138, 31972, 31786, 31581, 31357,
    31114, 30853, 30572, 30274, 29957, 29622, 29269, 28899, 28511, 28106, 27684, 27246, 26791,
    26320, 25833, 25330, 24812, 24279, 23732, 23170, 22595, 22006, 21403, 20788, 20160, 19520,
    18868, 18205, 17531, 16846, 16151, 15447, 14733, 14010, 13279, 12540, 11793, 11039, 10279,
    9512,  8740,  7962,  7180,  6393,  5602,  4808,  4011,  3212,  2411,  1608,  804,   0};

// The square-root Hann window, round(32768 * sin(pi n / 256)) for n = 0..128; w[256 - n] = w[n]. Its
// squares at n and n + 128 add up to one, so analysis and synthesis by it rebuild the input exactly.
constexpr std::array<std::int32_t, 129> kWindowQ15 = {
    0,     402,   804,   1206,  1608,  2009,  2411,  2811,  3212,  3612,  4011,  4410,  4808,  5205,  5602,
    5998,  6393,  6787,  7180,  7571,  7962,  8351,  8740,  9127,  9512,  9896,  10279, 10660, 11039, 11417,
    11793, 12167, 12540, 12910, 13279, 13646, 14010, 14373, 14733, 15091, 15447, 15800, 16151, 16500, 16846,
    17190, 17531, 17869, 18205, 18538, 18868, 19195, 19520, 19841, 20160, 20475, 20788, 21097, 21403, 21706,
    22006, 22302, 22595, 22884, 23170, 23453, 23732, 24008, 24279, 24548, 24812, 25073, 25330, 25583, 25833,
    26078, 26320, 26557, 26791, 27020, 27246, 27467, 27684, 27897, 28106, 28311, 28511, 28707, 28899, 29086,
    29269, 29448, 29622, 29792, 29957, 30118, 30274, 30425, 30572, 30715, 30853, 30986, 31114, 31238, 31357,
    31471, 31581, 31686, 31786, 31881, 31972, 32058, 32138, 32214, 32286, 32352, 32413, 32470, 32522, 32568,
    32610, 32647, 32679, 32706, 32729, 32746, 32758, 32766, 32768};

// The noise floor is the running mean of the first frames' power (128 ms, heard before the user speaks);
// afterwards it falls by 1/8 of the distance per frame towards a lower smoothed power, rises by 1/64 of it
// (about 1 dB per second) while the power is within 4 times of it, and by 1/256 of itself (0.3 dB per
// second) while something louder, speech, is heard.
constexpr int kLearnFrames = 8;
constexpr int kSmoothShift = 2;  // smoothed power: 1/4 of the distance per frame
constexpr int kFallShift = 3;
constexpr int kRiseShift = 6;
constexpr int kSpeechRatio = 4;
constexpr int kSpeechRiseShift = 8;
// Noise is lowered no further than to the level of a quiet room, a steady noise of RMS 100 (-50 dBFS) over
// the whole band: a quiet room's noise, and a word spoken in it, pass as they are, and a louder room comes
// out at most N dB quieter and never below that level, all bins of a frame alike, so the room keeps the
// shape of its spectrum. The power of a noise of RMS r in one bin through the window is r^2 * 128 in sample
// units, Q14 here.
constexpr std::int64_t kLowestNoiseRms = 100;
constexpr std::int64_t kLowestNoisePower = kLowestNoiseRms * kLowestNoiseRms * (kSuppressorFrame / 2) << 14;
// Decision-directed estimate: 0.98 of the last frame's speech-to-noise ratio, 0.02 of this frame's.
constexpr std::int64_t kKeepQ15 = 32113;
// Ratios are Q8 and at most 2^24 (about 48 dB of power above the floor).
constexpr int kRatioShift = 8;
constexpr std::int64_t kRatioOne = std::int64_t{1} << kRatioShift;
constexpr std::int64_t kMaxRatio = std::int64_t{1} << 24;
constexpr std::int64_t kOneQ15 = 32768;

std::int64_t RoundShift(std::int64_t v, int shift) {
    return (v + (std::int64_t{1} << (shift - 1))) >> shift;
}

// floor(sqrt(v)) for v >= 0.
std::int64_t SquareRoot(std::int64_t v) {
    auto x = static_cast<std::uint64_t>(v);
    std::uint64_t root = 0;
    for (std::uint64_t bit = std::uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return static_cast<std::int64_t>(root);
}

// The lowest gain (Q15) for a noise floor `noise`: `floor_q15`, or more where that would take the noise below
// `quiet`, sqrt(quiet / noise); 1 for a floor at or below `quiet`.
std::int64_t LowestGain(std::int64_t noise, std::int64_t quiet, std::int64_t floor_q15) {
    if (noise <= quiet) {
        return kOneQ15;
    }
    // quiet / noise in Q30, both shifted down alike so that quiet << 30 stays inside 64 bits.
    const int shift = std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(noise))) - 32);
    const std::int64_t ratio_q30 = ((quiet >> shift) << 30) / std::max<std::int64_t>(noise >> shift, 1);
    return std::max(floor_q15, SquareRoot(ratio_q30));
}

std::int32_t CosQ15(int k) {
    const int q = k & (kSuppressorFrame - 1);
    if (q <= 64) {
        return kCosQ15[static_cast<std::size_t>(q)];
    }
    if (q <= 128) {
        return -kCosQ15[static_cast<std::size_t>(128 - q)];
    }
    if (q <= 192) {
        return -kCosQ15[static_cast<std::size_t>(q - 128)];
    }
    return kCosQ15[static_cast<std::size_t>(256 - q)];
}

std::int32_t SinQ15(int k) {
    return CosQ15(k + 192);
}

std::int32_t Window(int n) {
    return kWindowQ15[static_cast<std::size_t>(n <= 128 ? n : kSuppressorFrame - n)];
}

// a / b in Q8, at most kMaxRatio; a, b >= 0 (b = 0 counts as 1).
std::int64_t Ratio(std::int64_t a, std::int64_t b) {
    b = std::max<std::int64_t>(b, 1);
    // Both shifted down alike so that b stays under 2^36 and a << 8 inside 64 bits.
    const int shift = std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(b))) - 36);
    a >>= shift;
    b = std::max<std::int64_t>(b >> shift, 1);
    if (a >= b * (kMaxRatio >> kRatioShift)) {
        return kMaxRatio;
    }
    return (a << kRatioShift) / b;
}

}  // namespace

std::optional<NoiseSuppression> ParseNoiseSuppression(std::string_view text) {
    std::string t = SettingText(text);
    if (t == "off") {
        return NoiseSuppression{};
    }
    if (t.ends_with("db")) {
        t.resize(t.size() - 2);
        t = SettingText(t);
    }
    int value = -1;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || error != std::errc() || end != t.data() + t.size() || value < 0 ||
        value > kMaxNoiseSuppressionDb) {
        return std::nullopt;
    }
    return NoiseSuppression{true, value};
}

std::string NoiseSuppressionText(const NoiseSuppression& setting) {
    return setting.enabled ? std::to_string(setting.decibels) : std::string("off");
}

NoiseSuppression InstalledNoiseSuppression() {
    static_assert(kInstalledNoiseSuppression.size() > 0);
    return ParseNoiseSuppression(kInstalledNoiseSuppression).value_or(NoiseSuppression{});
}

void SuppressorFft(std::array<std::int64_t, kSuppressorFrame>& re,
                   std::array<std::int64_t, kSuppressorFrame>& im, bool inverse) {
    constexpr int kBits = 8;
    for (int i = 0; i < kSuppressorFrame; ++i) {
        int j = 0;
        for (int b = 0; b < kBits; ++b) {
            j |= ((i >> b) & 1) << (kBits - 1 - b);
        }
        if (j > i) {
            std::swap(re[static_cast<std::size_t>(i)], re[static_cast<std::size_t>(j)]);
            std::swap(im[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(j)]);
        }
    }
    for (int half = 1; half < kSuppressorFrame; half *= 2) {
        const int step = kSuppressorFrame / (2 * half);
        for (int k = 0; k < half; ++k) {
            // The twiddle exp(-+ 2 pi i k step / 256).
            const std::int64_t c = CosQ15(k * step);
            const std::int64_t s = inverse ? SinQ15(k * step) : -SinQ15(k * step);
            for (int start = 0; start < kSuppressorFrame; start += 2 * half) {
                const auto a = static_cast<std::size_t>(start + k);
                const auto b = a + static_cast<std::size_t>(half);
                const std::int64_t tr = RoundShift(re[b] * c - im[b] * s, 15);
                const std::int64_t ti = RoundShift(re[b] * s + im[b] * c, 15);
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

NoiseSuppressor::NoiseSuppressor(const NoiseSuppression& setting) : setting_(setting) {
    // 10^(-N/20) in Q15.
    const std::int32_t gain_q12 = GainQ12(setting.decibels);
    floor_q15_ = static_cast<std::int32_t>(((std::int64_t{1} << 27) + gain_q12 / 2) / gain_q12);
    Reset();
}

void NoiseSuppressor::Reset() {
    input_.fill(0);
    overlap_.fill(0);
    ready_.fill(0);
    late_.fill(0);
    late_position_ = 0;
    position_ = 0;
    frames_ = 0;
    smoothed_.fill(0);
    noise_.fill(0);
    clean_.fill(0);
}

void NoiseSuppressor::Apply(std::span<std::int16_t> samples) {
    if (!setting_.enabled) {
        return;
    }
    for (std::int16_t& x : samples) {
        const auto at = static_cast<std::size_t>(position_);
        input_[kSuppressorHop + at] = x;
        const auto late = static_cast<std::size_t>(late_position_);
        x = std::exchange(late_[late], ready_[at]);
        late_position_ = (late_position_ + 1) % kSuppressorLate;
        if (++position_ == kSuppressorHop) {
            ProcessFrame();
            position_ = 0;
        }
    }
}

void NoiseSuppressor::ProcessFrame() {
    std::array<std::int64_t, kSuppressorFrame> re{};
    std::array<std::int64_t, kSuppressorFrame> im{};
    for (int n = 0; n < kSuppressorFrame; ++n) {
        re[static_cast<std::size_t>(n)] = std::int64_t{input_[static_cast<std::size_t>(n)]} * Window(n);
    }
    SuppressorFft(re, im, false);
    // The spectrum in Q7 sample units (under 2^31), its power in Q14 (under 2^62).
    for (std::size_t k = 0; k < kSuppressorFrame; ++k) {
        re[k] = RoundShift(re[k], 8);
        im[k] = RoundShift(im[k], 8);
    }
    std::array<std::int64_t, kSuppressorBins> gain{};
    const bool learning = frames_ < kLearnFrames;
    std::array<std::int64_t, kSuppressorBins> powers{};
    std::int64_t noise_sum = 0;  // of the floors >> 8, under 2^61
    for (std::size_t k = 0; k < kSuppressorBins; ++k) {
        const std::int64_t power = re[k] * re[k] + im[k] * im[k];
        powers[k] = power;
        std::int64_t& smoothed = smoothed_[k];
        std::int64_t& noise = noise_[k];
        if (learning) {
            smoothed = frames_ == 0 ? power : smoothed + ((power - smoothed) >> kSmoothShift);
            noise += (power - noise) / (frames_ + 1);
        } else {
            smoothed += (power - smoothed) >> kSmoothShift;
            if (smoothed < noise) {
                noise += (smoothed - noise) >> kFallShift;
            } else if (smoothed / kSpeechRatio < noise) {
                noise += (smoothed - noise) >> kRiseShift;
            } else {
                noise += noise >> kSpeechRiseShift;
            }
        }
        noise_sum += noise >> 8;
    }
    const std::int64_t lowest = LowestGain(noise_sum, (kLowestNoisePower >> 8) * kSuppressorBins, floor_q15_);
    for (std::size_t k = 0; k < kSuppressorBins; ++k) {
        const std::int64_t power = powers[k];
        const std::int64_t noise = noise_[k];
        // Wiener gain xi / (1 + xi) on the decision-directed speech-to-noise ratio xi.
        const std::int64_t posterior = Ratio(power, noise);
        const std::int64_t prior =
            std::min(kMaxRatio, (kKeepQ15 * Ratio(clean_[k], noise) +
                                 (kOneQ15 - kKeepQ15) * std::max<std::int64_t>(posterior - kRatioOne, 0)) >>
                                    15);
        const std::int64_t g = std::max<std::int64_t>((prior << 15) / (prior + kRatioOne), lowest);
        gain[k] = g;
        // The power of what passes, power * g^2 (shifted before the product when it is large).
        const std::int64_t g2 = RoundShift(g * g, 15);
        clean_[k] = power < (std::int64_t{1} << 47) ? RoundShift(power * g2, 15) : RoundShift(power, 15) * g2;
    }
    for (std::size_t k = 0; k < kSuppressorFrame; ++k) {
        const std::int64_t g = gain[k < kSuppressorBins ? k : kSuppressorFrame - k];
        re[k] = RoundShift(re[k] * g, 15);
        im[k] = RoundShift(im[k] * g, 15);
    }
    SuppressorFft(re, im, true);
    // Back to Q15 sample units (the inverse adds 256 times, re is Q7), through the synthesis window.
    for (int n = 0; n < kSuppressorFrame; ++n) {
        const std::int64_t v = RoundShift(RoundShift(re[static_cast<std::size_t>(n)], 8) * Window(n), 7);
        if (n < kSuppressorHop) {
            const std::int64_t sum = overlap_[static_cast<std::size_t>(n)] + v;
            ready_[static_cast<std::size_t>(n)] =
                static_cast<std::int16_t>(std::clamp<std::int64_t>(RoundShift(sum, 15), -32768, 32767));
        } else {
            overlap_[static_cast<std::size_t>(n - kSuppressorHop)] = v;
        }
    }
    std::copy(input_.begin() + kSuppressorHop, input_.end(), input_.begin());
    frames_ = std::min(frames_ + 1, kLearnFrames);
}

}  // namespace vsd::engine
