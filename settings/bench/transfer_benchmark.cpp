// Export and import of 250 voice tags (a full model file) on a device with 250 contacts, through the contact
// store as the settings program finds the owners: export onto the storage card (model file read, owners
// looked up, file written under a temporary name and renamed), import back (file mapped, checked, owners
// matched by name and number, every tag stored in place of the one it replaces).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/contact_store.h"
#include "engine/engine_settings.h"
#include "platform/contacts/tests/test_device.h"
#include "platform/fs/storage_card.h"
#include "platform/registry/registry.h"
#include "platform/testing/device_helpers.h"
#include "recognizer/model_store.h"
#include "settings/phone_tag_owners.h"
#include "settings/voice_tag_exchange.h"

namespace {

constexpr int kTags = 250;
constexpr int kFrames = 20;  // 1.6 s of speech
// A model file with room for 250 tags (the default size holds 152).
constexpr DWORD kModelSize = 250 * vsd::kBytesPerSlot + 2000;

const std::filesystem::path& DeviceRoot() {
    static const std::filesystem::path root = vsd::testing::MakeContactsDevice();
    return root;
}

// A device with 250 contacts, each with a Mobile tag, and a storage card.
bool MakeDevice() {
    static const bool made = [] {
        const auto& root = DeviceRoot();
        if (root.empty())
            return false;
        std::string error;
        auto db = vsd::ContactDatabase::Open(true, &error);
        if (!db)
            return false;
        std::filesystem::create_directories(root / "fs/Windows/Voice");
        std::filesystem::create_directories(root / "card");
        vsd::testing::SetRegistryText(HKEY_LOCAL_MACHINE, vsd::engine::kSpeechKey, u"ModelFilePath",
                                      u"\\Windows\\Voice");
        vsd::testing::SetRegistryNumber(HKEY_LOCAL_MACHINE, vsd::engine::kSpeechKey, u"ModelSize",
                                        kModelSize);
        auto store = vsd::ModelStore::Open((root / "fs/Windows/Voice").string(), kModelSize, 1);
        if (!store || !vsd::InsertStorageCard({root / "card", 0}, &error))
            return false;
        namespace prop = vsd::contact_property;
        vsd::Template tmpl{};
        std::vector<std::uint8_t> recording(kFrames * vsd::kRecordingFrameBytes);
        if (store->slot_count() < kTags)
            return false;
        for (int i = 0; i < kTags; ++i) {
            const vsd::WString n = vsd::FromUtf8(std::to_string(i));
            const CEOID oid = db->Add({{prop::kFirstName, 0, u"First" + n},
                                       {prop::kLastName, 0, u"Last" + n},
                                       {prop::kMobile, 0, u"+4917" + n}},
                                      true, vsd::ChangeSource::kDevice);
            tmpl.fill(static_cast<std::uint8_t>(i));
            tmpl[0] = 14;
            recording.assign(recording.size(), static_cast<std::uint8_t>(i));
            if (store->StoreTag(store->FindFreeSlot(), tmpl, recording, kFrames, 900, {2, oid}) != 0)
                return false;
        }
        return true;
    }();
    return made;
}

// The settings program's side: the contact store, the tag database and the exchange over them.
struct Phone {
    vsd::ContactStore contacts;
    VSDDBHandle database = nullptr;
    vsd::TextResourceFile texts;
    std::unique_ptr<vsd::PhoneTagOwners> owners;
    std::unique_ptr<vsd::VoiceTagExchange> exchange;
    Phone() {
        contacts.Open(nullptr, false);
        database = VSDDB_Init(u"\\Windows");
        owners = std::make_unique<vsd::PhoneTagOwners>(contacts, database);
        exchange = std::make_unique<vsd::VoiceTagExchange>(texts, *owners);
    }
    ~Phone() {
        exchange.reset();
        owners.reset();
        VSDDB_Release(database);
        contacts.Close();
    }
};

void BM_Export250Tags(benchmark::State& state) {
    if (!MakeDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Phone phone;
    vsd::VoiceTagExchange& exchange = *phone.exchange;
    for (auto _ : state) {
        vsd::ExportCount count;
        if (exchange.ExportTo(u"\\Storage Card\\VoiceTag.bin", &count) != vsd::ExchangeResult::kDone ||
            count.written != kTags)
            state.SkipWithError("the export did not write every tag");
    }
    state.SetItemsProcessed(state.iterations() * kTags);
}
BENCHMARK(BM_Export250Tags)->Unit(benchmark::kMillisecond);

void BM_Import250Tags(benchmark::State& state) {
    if (!MakeDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Phone phone;
    vsd::VoiceTagExchange& exchange = *phone.exchange;
    if (exchange.ExportTo(u"\\Storage Card\\VoiceTag.bin") != vsd::ExchangeResult::kDone) {
        state.SkipWithError("no export");
        return;
    }
    for (auto _ : state) {
        vsd::ImportCount count;
        if (exchange.ImportFrom(u"\\Storage Card\\VoiceTag.bin", &count) != vsd::ExchangeResult::kDone ||
            count.stored != kTags)
            state.SkipWithError("the import did not store every tag");
    }
    state.SetItemsProcessed(state.iterations() * kTags);
}
BENCHMARK(BM_Import250Tags)->Unit(benchmark::kMillisecond);

}  // namespace
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    if (!DeviceRoot().empty())
        std::filesystem::remove_all(DeviceRoot(), ec);
    return 0;
}
