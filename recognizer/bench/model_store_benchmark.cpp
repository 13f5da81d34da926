// The model store's operations on a default-size file holding a full set of tags. Every operation opens,
// checks and closes the file, so these are the costs a caller pays per call.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recognizer/model_store.h"

namespace vsd {
namespace {

class FullStore {
  public:
    FullStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "model_store_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir_ = pattern;
        store_ = ModelStore::Open(dir_, kDefaultModelSize, 1);
        Template t{};
        t[0] = 20;
        // 75 tags of 100 frames take 750 of the 761 blocks; the other slots hold tags without recordings.
        for (int slot = 0; store_ && slot < store_->slot_count(); ++slot) {
            store_->StoreTag(slot, t, frames_, slot < 75 ? 100 : 0, slot,
                             TagId{1, static_cast<std::uint32_t>(slot)});
        }
    }
    ~FullStore() {
        store_.reset();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    ModelStore* store() { return store_.get(); }
    const std::string& dir() const { return dir_; }
    const std::vector<std::uint8_t>& frames() const { return frames_; }

  private:
    std::string dir_;
    std::unique_ptr<ModelStore> store_;
    std::vector<std::uint8_t> frames_ =
        std::vector<std::uint8_t>(kMaxRecordingFrames * kRecordingFrameBytes, 0x5A);
};

void BM_Open(benchmark::State& state) {
    FullStore full;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModelStore::Open(full.dir(), kDefaultModelSize, 1));
    }
}
BENCHMARK(BM_Open);

void BM_ReadEnabledTemplates(benchmark::State& state) {
    FullStore full;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(full.store()->slot_count()) * kTemplateBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.store()->ReadEnabledTemplates(buffer));
    }
}
BENCHMARK(BM_ReadEnabledTemplates);

void BM_FindSlotById(benchmark::State& state) {
    FullStore full;
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.store()->FindSlotById(TagId{1, 151}));
    }
}
BENCHMARK(BM_FindSlotById);

// Re-storing a slot that holds 10 blocks of a full file.
void BM_StoreTag(benchmark::State& state) {
    FullStore full;
    Template t{};
    t[0] = 20;
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.store()->StoreTag(0, t, full.frames(), 100, 1, TagId{1, 0}));
    }
}
BENCHMARK(BM_StoreTag);

void BM_ReadRecording(benchmark::State& state) {
    FullStore full;
    std::vector<std::uint8_t> buffer(kMaxRecordingFrames * kRecordingFrameBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.store()->ReadRecording(74, buffer));
    }
}
BENCHMARK(BM_ReadRecording);

}  // namespace
}  // namespace vsd

BENCHMARK_MAIN();
