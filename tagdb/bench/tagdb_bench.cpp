// Saving and loading a list of 2000 records, as the sync service and the settings program do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"

namespace vsd {
namespace {

// A temporary device directory, an open tag database and 2000 SIM records ready to save. The
// records point into names and numbers, so those strings must stay unchanged as long as the
// records are used.
struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vsd-tagdb-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        vsd::SetDeviceRootForProcess(root);
        std::string error;
        if (!vsd::CreateDevice(root, false, &error))
            std::abort();
        db.Reset(VSDDB_Init(u"\\Windows"));
        for (int i = 0; i < 2000; ++i) {
            names.push_back(u"Contact number " + vsd::FromUtf8(std::to_string(i)));
            numbers.push_back(u"+44 20 7946 " + vsd::FromUtf8(std::to_string(1000 + i)));
        }
        // A second loop, because growing the vectors could move strings that records already point
        // to.
        for (int i = 0; i < 2000; ++i) {
            // Ids run from -1 to -2000. The name length leaves out the terminator, the data length
            // counts it: "+44 20 7946 1007" has 16 characters, giving 2 * 17 = 34 bytes.
            records.push_back({-1 - i, static_cast<uint8_t>(names[i].size()), 0,
                               static_cast<uint16_t>(2 * (numbers[i].size() + 1) | VSDDB_FLAG_SEEN),
                               names[i].data(), reinterpret_cast<BYTE*>(numbers[i].data())});
        }
    }
    ~Fixture() {
        // Closes the database's files before their directory is removed; the member's own
        // destructor would run only after this body.
        db.Reset();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    UniqueTagDatabase db;
    std::vector<vsd::WString> names, numbers;
    std::vector<VSDDBObject> records;
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_SaveDBObjectFile2000(benchmark::State& state) {
    auto& f = Shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VSDDB_SaveDBObjectFile(f.db.get(), VSDDB_KIND_SIM, 2000, f.records.data()));
    }
}
BENCHMARK(BM_SaveDBObjectFile2000)->Unit(benchmark::kMillisecond);

void BM_GetAllObject2000(benchmark::State& state) {
    auto& f = Shared();
    // Saved here too, so that this benchmark also works when it is run alone.
    VSDDB_SaveDBObjectFile(f.db.get(), VSDDB_KIND_SIM, 2000, f.records.data());
    for (auto _ : state) {
        int32_t count = 0;
        VSDDBObject* list = nullptr;
        if (VSDDB_GetAllObject(f.db.get(), VSDDB_KIND_SIM, &count, &list, TRUE, TRUE) != VSDDB_OK ||
            count != 2000) {
            state.SkipWithError("load failed");
        }
        // Part of the timed work: it closes the file and gives back the SIM mutex that the load
        // took.
        VSDDB_FreeAllObject(f.db.get(), VSDDB_KIND_SIM);
    }
}
BENCHMARK(BM_GetAllObject2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsd

BENCHMARK_MAIN();
