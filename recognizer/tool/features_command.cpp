// vtag features: the feature vectors the recognizer computes for a file, one line per vector.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/feature_extractor.h"
#include "recognizer/frame_blocker.h"
#include "recognizer/tool/commands.h"
#include "recognizer/wav_io.h"

namespace vsd::vtag {
namespace {

struct FeaturesOptions {
    std::string path;
    bool energy = false;
};

// Feeds the samples exactly as training feeds one utterance: whole 160-sample blocks behind 80 kept samples
// that start as zeros, two frames per block, the first frame with the reset flag, a fresh extractor. A final
// partial block is not fed.
void RunFeatures(const FeaturesOptions& options) {
    std::vector<std::int16_t> samples;
    std::string error;
    if (!ReadPcmWav(options.path, samples, error)) {
        ReportError(options.path, error);
        g_exit_status = kExitBadInput;
        return;
    }
    FeatureExtractor extractor;
    extractor.Configure(FeatureExtractor::kFrameLength, FeatureExtractor::kFrameShift,
                        FeatureExtractor::kCepstrumCount, FeatureExtractor::kMaxNormCount);
    FrameBlocker blocker;
    bool reset = true;
    std::string out;
    auto frameStep = [&](std::span<const std::int16_t> frame) {
        FeatureVector v;
        std::int32_t energy = 0;
        const bool produced =
            extractor.ProcessFrame(frame, reset, v, energy) == FeatureExtractor::kVectorProduced;
        reset = false;
        if (produced) {
            if (options.energy)
                out += std::to_string(energy) + ' ';
            for (int j = 0; j < kFeatureDims; ++j) {
                if (j > 0)
                    out += ' ';
                out += std::to_string(v[j]);
            }
            out += '\n';
        }
        return status::kNeedMoreAudio;
    };
    BlockAssembler assembler;
    assembler.Push(samples, [&](std::span<const std::int16_t, FrameBlocker::kBlockSamples> block) {
        blocker.Feed(block, frameStep);
    });
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        ReportError("standard output", "write failed");
        g_exit_status = 1;
    }
}

}  // namespace

void AddFeaturesCommand(CLI::App& app) {
    auto options = std::make_shared<FeaturesOptions>();
    CLI::App* cmd = app.add_subcommand(
        "features",
        "Print the feature vectors of FILE.wav as the recognizer computes them while training one utterance: "
        "one line per vector, its 24 values (12 cepstra, 12 deltas) separated by spaces.");
    cmd->add_flag("--energy", options->energy, "Start each line with the frame energy (Q9 log2 band sum)");
    cmd->add_option("file", options->path, "8000 Hz 16-bit mono PCM WAV file")->required();
    cmd->callback([options] { RunFeatures(*options); });
}

}  // namespace vsd::vtag
