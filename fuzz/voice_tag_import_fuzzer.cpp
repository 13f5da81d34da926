// The voice tag import: an export file as it comes from a storage card. A file the reader accepts is matched
// against a small phone and stored into a model file, which must stay usable with every tag in it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "recognizer/model_store.h"
#include "settings/tests/table_owners.h"
#include "settings/voice_tag_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vsd;
    // A fresh model file for every input, copied from one made at the start.
    static const std::string folder = [] {
        const auto dir = fuzz::Device() / "model";
        std::filesystem::create_directories(dir);
        if (!ModelStore::Open(dir.string(), kMinModelSize, 1))
            std::abort();
        std::filesystem::copy_file(ModelStore::FileName(dir.string(), 1), dir / "pristine.bin");
        return dir.string();
    }();
    static testing::TableOwners owners = [] {
        testing::TableOwners o;
        o.contacts = {{7, u"Anna", {{2, u"111"}, {3, u"222"}}}, {8, u"A", {{1, u"1"}}}};
        o.objects = {{0, 40, u"M", Utf16Terminated(u"1")}, {1, 50, u"C", {}}};
        return o;
    }();
    const VoiceTagFileContents contents = ReadVoiceTagFile({data, size});
    if (contents.error != VoiceTagFileError::kNone)
        return 0;
    for (const VoiceTagRecord& record : contents.records) {
        if (record.tmpl.size() != kVoiceTagTemplateBytes || record.frame_count() < 1 ||
            record.frame_count() > kVoiceTagMaxFrames)
            std::abort();
    }
    std::filesystem::copy_file(folder + "/pristine.bin", ModelStore::FileName(folder, 1),
                               std::filesystem::copy_options::overwrite_existing);
    auto store = ModelStore::Open(folder, kMinModelSize, 1);
    if (!store)
        std::abort();
    const ImportCount count = ImportIntoModelFile(contents, *store, owners);
    std::array<std::uint8_t, kMaxModelSlots> slots{};
    const std::int32_t used = store->ListSlots(ModelStore::SlotKind::kUsed, slots);
    if (used < 0 || used > count.stored)
        std::abort();
    std::vector<std::uint8_t> recording(kMaxRecordingFrames * kRecordingFrameBytes);
    for (std::int32_t i = 0; i < used; ++i) {
        if (store->ReadRecording(slots[static_cast<std::size_t>(i)], recording) < 0)
            std::abort();
    }
    return 0;
}
