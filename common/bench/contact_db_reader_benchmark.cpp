// A full scan of the contacts database as the sync service makes it at start: Open, SeekFirst and ReadNext
// over every record, on a device with 5000 contacts (names, a mobile number, every 20th a SIM contact).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "common/contact_store.h"
#include "platform/contacts/tests/test_device.h"

namespace vsd {
namespace {

// ReadNext has to deliver exactly this many records, and the items-per-second figure is based on
// it too.
constexpr int kContacts = 5000;

std::filesystem::path Device() {
    static const std::filesystem::path root = [] {
        auto made = vsd::testing::MakeContactsDevice();
        std::string error;
        auto db = vsd::ContactDatabase::Open(true, &error);
        namespace prop = vsd::contact_property;
        // Without an open database nothing is added, and the checks in the scan then report an
        // error instead of a time.
        for (int i = 0; i < kContacts && db; ++i) {
            const vsd::WString n = vsd::FromUtf8(std::to_string(i));
            vsd::PropertyList list{{prop::kFirstName, 0, u"First" + n},
                                   {prop::kLastName, 0, u"Last" + n},
                                   {prop::kMobile, 0, u"+4917" + n},
                                   {prop::kHome, 0, u"+4930" + n}};
            // Entries start at 1 because IsSimRecord takes 0 as no SIM entry: i = 0 stores 1, i =
            // 20 stores 21, and 250 of the 5000 become SIM contacts.
            if (i % 20 == 0)
                list.push_back({prop::kSimEntry, static_cast<DWORD>(i + 1), {}});
            db->Add(list, true, vsd::ChangeSource::kDevice);
        }
        return made;
    }();
    return root;
}

void BM_ContactDbReaderFullScan(benchmark::State& state) {
    // The first call creates and fills the device, so it has to come before the timed loop.
    if (Device().empty()) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        // A new reader per iteration, so the time covers mounting, the session, opening and the
        // closing in the destructor.
        vsd::ContactDbReader reader;
        if (!reader.Open(nullptr) || !reader.SeekFirst()) {
            state.SkipWithError("cannot open the contacts database");
            return;
        }
        long read = 0;
        DWORD id;
        WCHAR name[129], number[64];
        bool sim;
        while (reader.ReadNext(&id, name, 129, number, 64, &sim))
            ++read;
        // A scan that ended early would look fast, so a wrong count becomes an error.
        if (read != kContacts)
            state.SkipWithError("not every contact was read");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_ContactDbReaderFullScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsd

using namespace vsd;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    // The error_code overload keeps a failed deletion from throwing.
    if (!Device().empty())
        std::filesystem::remove_all(Device(), ec);
    return 0;
}
