// vtag features: the feature vectors the recognizer computes for a file, one line per vector.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/feature_extractor.h"
#include "recognizer/wav_io.h"
#include "tools/vtag/commands.h"

namespace vsd::vtag {
namespace {

struct FeaturesOptions {
    std::string path;
    bool energy = false;
};

// All lines are gathered in one string before anything is written, so a file that cannot be read
// leaves standard output empty. The outcome goes into g_exit_status: kExitBadInput for the input,
// 1 for a failed write.
void RunFeatures(const FeaturesOptions& options) {
    std::vector<std::int16_t> samples;
    std::string error;
    if (!ReadPcmWav(options.path, samples, error)) {
        ReportError(options.path, error);
        g_exit_status = kExitBadInput;
        return;
    }
    std::string out;
    for (const FeatureFrame& frame : UtteranceFeatures(samples)) {
        if (options.energy)
            out += std::to_string(frame.energy) + ' ';
        // The energy branch has already added its own space, so value 0 never gets one in front:
        // energy 5 and values 1, 2 begin the line "5 1 2", and without the flag "1 2".
        for (int j = 0; j < kFeatureDims; ++j) {
            if (j > 0)
                out += ' ';
            out += std::to_string(frame.vector[j]);
        }
        out += '\n';
    }
    // fwrite may only fill the stdio buffer; without the flush, a full disk would show up after
    // the exit status had been chosen.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        ReportError("standard output", "write failed");
        g_exit_status = 1;
    }
}

}  // namespace

void AddFeaturesCommand(CLI::App& app) {
    // CLI11 fills these fields during parsing, after this function has returned; the callback's
    // copy of the pointer keeps them alive until then.
    auto options = std::make_shared<FeaturesOptions>();
    CLI::App* cmd = app.add_subcommand(
        "features",
        "Print the feature vectors of FILE.wav as the recognizer computes them while training one utterance "
        "(a fresh front end, 160-sample blocks, no frame limit): one line per vector, its 24 values "
        "(12 cepstra, then 12 deltas) separated by spaces. Only 8000 Hz 16-bit mono PCM WAV is accepted; any "
        "other file gives an error and exit status 2.");
    cmd->add_flag("--energy", options->energy,
                  "Start each line with the energy (Q9 log2 band sum) returned with the vector");
    cmd->add_option("file", options->path, "The WAV file")->required();
    cmd->callback([options] { RunFeatures(*options); });
}

}  // namespace vsd::vtag
