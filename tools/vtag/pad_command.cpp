// vtag pad: surrounds a recording with seeded low-level room noise, as a user speaking after the beep
// produces it: about 0.4 s before the word and 4 s after (the engine listens that long, then decides).

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recognizer/background_noise.h"
#include "tools/vtag/commands.h"
#include "tools/vtag/tag_options.h"

namespace vsd::vtag {
namespace {

struct PadOptions {
    std::string in;
    std::string out;
    std::uint32_t seed = 1;
    double level = kQuietRoomRms;
    // Optional rather than a marker value, because 0 and negative ratios are valid input. When
    // set, it takes precedence over level.
    std::optional<double> snr;
    // The shared defaults are counted in samples, while the options are in seconds; dividing by
    // the 8000 Hz rate converts them.
    double before = kPadBeforeSamples / 8000.0;
    double after = kPadAfterSamples / 8000.0;
};

void RunPad(const PadOptions& options) {
    std::vector<std::int16_t> speech;
    if (!ReadWavInput(options.in, speech)) {
        return;
    }
    // For a ratio the noise level depends on the recording itself, so this can only be worked out
    // once the file has been read.
    const double rms = options.snr ? NoiseRmsForSnr(speech, *options.snr) : options.level;
    // Seconds become whole samples, and a fraction of a sample is dropped: 0.4 s gives 3200.
    const std::vector<std::int16_t> padded =
        PadWithNoise(speech, rms, options.seed, static_cast<int>(options.before * 8000.0),
                     static_cast<int>(options.after * 8000.0));
    WriteWavOutput(options.out, padded);
}

}  // namespace

void AddPadCommand(CLI::App& app) {
    auto options = std::make_shared<PadOptions>();
    CLI::App* cmd = app.add_subcommand(
        "pad",
        "Write IN.wav surrounded by seeded background noise to OUT.wav: noise before, under and after the "
        "recording (never digital zeros), by default a quiet room (RMS 40) for 0.4 s before and 4 s after.");
    cmd->add_option("in", options->in, "IN.wav")->required();
    cmd->add_option("out", options->out, "OUT.wav")->required();
    cmd->add_option("--seed", options->seed, "Noise seed (the same seed gives the same noise)")
        ->default_val(1);
    cmd->add_option("--level", options->level, "Noise RMS in sample units")
        ->check(CLI::Range(1.0, 8000.0))
        ->default_val(kQuietRoomRms);
    cmd->add_option("--snr", options->snr, "Instead of --level: noise at this signal-to-noise ratio in dB")
        ->check(CLI::Range(-20.0, 80.0));
    // The range of --before and --after keeps the sample counts non-negative and at most 80000
    // each, well within the int they are cast to.
    cmd->add_option("--before", options->before, "Seconds of noise before the recording")
        ->check(CLI::Range(0.0, 10.0))
        ->default_val(kPadBeforeSamples / 8000.0);
    cmd->add_option("--after", options->after, "Seconds of noise after the recording")
        ->check(CLI::Range(0.0, 10.0))
        ->default_val(kPadAfterSamples / 8000.0);
    // The callback's share of the options keeps them alive after this function returns, until
    // parsing has filled them in.
    cmd->callback([options] { RunPad(*options); });
}

}  // namespace vsd::vtag
