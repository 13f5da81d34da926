// WAV files read as the recognizer's tools read them, then through the front end: feature extraction,
// speech detection and training (a tag that gets stored is deleted again, so every input meets an empty
// model).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recognizer/model_store.h"
#include "recognizer/recognizer.h"
#include "recognizer/wav_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = vsd::fuzz::HostFolder("wav");
    static const std::string wav = (folder / "input.wav").string();
    static const auto recognizer =
        vsd::Recognizer::Create(vsd::fuzz::HostFolder("wav-model").string(), vsd::kMinModelSize, 1);
    {
        std::ofstream out(wav, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::int16_t> samples;
    std::string error;
    if (!vsd::ReadPcmWav(wav, samples, error))
        return 0;
    if (!recognizer)
        __builtin_trap();
    if (recognizer->BeginTraining(vsd::TagId{1, 1}) < 0)
        return 0;
    constexpr std::size_t kMaxSamples = 2 * vsd::kSampleRate;
    vsd::TrainFromPcm(*recognizer, std::span(samples).first(std::min(samples.size(), kMaxSamples)));
    recognizer->EndTraining();
    if (recognizer->CountUsed() > 0)
        recognizer->DeleteAllTags();
    return 0;
}
