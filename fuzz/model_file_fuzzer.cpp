// The model file (made the size it is configured for, as the store refuses any other): opened, its tags
// listed, played back and recognized against.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recognizer/model_store.h"
#include "recognizer/recognizer.h"

// Each input replaces the same model file in the process's temporary device, and a new Recognizer
// then works on it. Return values only decide how far a run goes, so bad input shows up as a
// crash, a hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = vsd::fuzz::HostFolder("model");
    static const std::string path = vsd::ModelStore::FileName(folder.string(), 1);
    // A shorter input leaves zeros after it; a longer one is cut at this size.
    std::vector<char> file(vsd::kMinModelSize, 0);
    std::copy_n(data, std::min(size, file.size()), file.begin());
    {
        // The inner scope closes the stream, flushing the bytes before Create opens the folder.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::int32_t status = 0;
    auto recognizer = vsd::Recognizer::Create(folder.string(), vsd::kMinModelSize, 1, &status);
    if (!recognizer)
        return 0;
    std::array<vsd::TagId, vsd::kMaxModelSlots> ids{};
    const std::int32_t used = recognizer->CountUsed(ids);
    recognizer->CountEnabled(ids);
    recognizer->FreeSpace();
    // A negative count skips the loop.
    for (std::int32_t i = 0; i < used && i < 4; ++i) {
        if (recognizer->BeginPlayback(ids[static_cast<std::size_t>(i)]) < 0)
            continue;
        std::array<std::int16_t, vsd::kBlockSamples> block{};
        // The bound ends playback even if PlaybackBlock keeps returning data.
        for (int frames = 0; frames <= vsd::kMaxRecordingFrames; ++frames) {
            if (recognizer->PlaybackBlock(block) <= 0)
                break;
        }
        recognizer->EndPlayback();
    }
    // A second of something like speech: a tone rising out of silence.
    std::vector<std::int16_t> pcm(vsd::kBlockSamples * 50);
    // Samples stay within -6000..5940: n = 1601 gives 59237 % 200 = 37, so (37 - 100) * 60 =
    // -3780.
    for (std::size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = static_cast<std::int16_t>(n < 1600 ? 0 : (static_cast<int>((n * 37) % 200) - 100) * 60);
    if (recognizer->BeginRecognition(false) >= 0) {
        vsd::TagId id;
        vsd::RecognizeFromPcm(*recognizer, pcm, id);
        recognizer->EndRecognition();
    }
    return 0;
}
