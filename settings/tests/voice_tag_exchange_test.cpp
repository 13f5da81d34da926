// Export and import on a device: the export file on the storage card, written whole or not at all (a full
// or pulled card leaves nothing behind and an older export as it was), refused import files that leave the
// model file untouched, and the storage card folders of the storage manager's profiles.
#include "settings/voice_tag_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/engine_settings.h"
#include "platform/fs/storage_card.h"
#include "platform/registry/registry.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "settings/storage_card_folder.h"
#include "settings/tests/table_owners.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

void SetText(LPCWSTR key, LPCWSTR value, std::u16string_view text) {
    testing::SetRegistryText(HKEY_LOCAL_MACHINE, key, value, text);
}
using testing::TableOwners;

std::vector<std::uint8_t> HostBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testing::MakeTempDevice("exchange");
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "fs/Windows/Voice");
        SetText(engine::kSpeechKey, u"ModelFilePath", u"\\Windows\\Voice");
        model_ = ModelStore::Open((root_ / "fs/Windows/Voice").string(), kDefaultModelSize, 1);
        ASSERT_TRUE(model_);
        card_ = root_ / "card";
        fs::create_directories(card_);
        owners_.contacts = {{7, u"Anna", {{2, u"111"}}}};
        owners_.objects = {{0, 40, u"Mailbox", Utf16Terminated(u"+4917")}};
        Train({2, 7}, 1);
        Train({11, 40}, 2);
    }
    void TearDown() override {
        SetDeviceRootForProcess({});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Train(TagId id, std::uint8_t mark) {
        Template tmpl{};
        tmpl.fill(mark);
        const std::vector<std::uint8_t> recording(20 * kRecordingFrameBytes, mark);
        ASSERT_EQ(model_->StoreTag(model_->FindFreeSlot(), tmpl, recording, 20, 900, id), 0);
    }
    void InsertCard(std::uint64_t capacity) {
        std::string error;
        ASSERT_TRUE(InsertStorageCard({card_, capacity}, &error)) << error;
        SetText(u"System\\StorageManager\\Profiles\\SDMemory", u"Folder", u"Storage Card");
    }
    std::vector<std::uint8_t> ModelBytes() const { return HostBytes(model_->path()); }

    fs::path root_, card_;
    std::unique_ptr<ModelStore> model_;
    TableOwners owners_;
    TextResourceFile texts_;
};

TEST_F(ExchangeTest, ExportOntoTheCardAndBack) {
    InsertCard(0);
    VoiceTagExchange exchange(texts_, owners_);
    ExportCount exported;
    ASSERT_EQ(exchange.ExportTo(u"\\Storage Card\\VoiceTag_2026_12_26.bin", &exported),
              ExchangeResult::kDone);
    EXPECT_EQ(exported.written, 2);
    // Each record: 24 + 1001 + 660 bytes, a pad byte, the name and the number, rounded up to 4.
    EXPECT_EQ(fs::file_size(card_ / "VoiceTag_2026_12_26.bin"), 12u + 1704 + 1716);
    EXPECT_FALSE(fs::exists(card_ / "VoiceTag_2026_12_26.bin.part"));

    // Back on a phone whose tags were lost.
    for (const TagId id : {TagId{2, 7}, TagId{11, 40}})
        model_->FreeSlot(model_->FindSlotById(id));
    ImportCount imported;
    ASSERT_EQ(exchange.ImportFrom(u"\\Storage Card\\VoiceTag_2026_12_26.bin", &imported),
              ExchangeResult::kDone);
    EXPECT_EQ(imported.stored, 2);
    EXPECT_GE(model_->FindSlotById({11, 40}), 0);
}

// A full card, and a card pulled before the file is written: the export fails, leaves no part of itself, and
// an older export of the same name stays as it was.
TEST_F(ExchangeTest, FullOrRemovedCardFailsCleanly) {
    std::ofstream(card_ / "VoiceTag.bin") << "an older export";
    InsertCard(100);
    VoiceTagExchange exchange(texts_, owners_);
    EXPECT_EQ(exchange.ExportTo(u"\\Storage Card\\VoiceTag.bin"), ExchangeResult::kCannotWrite);
    EXPECT_EQ(HostBytes(card_ / "VoiceTag.bin").size(), 15u);
    EXPECT_FALSE(fs::exists(card_ / "VoiceTag.bin.part"));

    std::string error;
    ASSERT_TRUE(RemoveStorageCard(&error));
    EXPECT_EQ(exchange.ExportTo(u"\\Storage Card\\VoiceTag.bin"), ExchangeResult::kCannotWrite);
    EXPECT_FALSE(fs::exists(root_ / "fs/Storage Card"));
}

// Files that are no whole export are refused before the model file is opened; it stays byte for byte.
TEST_F(ExchangeTest, RefusedImportsLeaveTheModelFileAlone) {
    InsertCard(0);
    VoiceTagExchange exchange(texts_, owners_);
    ASSERT_EQ(exchange.ExportTo(u"\\Storage Card\\good.bin"), ExchangeResult::kDone);
    const std::vector<std::uint8_t> good = HostBytes(card_ / "good.bin");
    std::ofstream(card_ / "cut.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), 1500);
    std::ofstream(card_ / "photo.bin") << "\xFF\xD8\xFF\xE0 not voice tags at all";
    std::ofstream(card_ / "empty.bin");
    const std::vector<std::uint8_t> before = ModelBytes();
    struct Case {
        LPCWSTR path;
        ExchangeResult result;
        VoiceTagFileError error;
    };
    const Case cases[] = {
        {u"\\Storage Card\\cut.bin", ExchangeResult::kRefused, VoiceTagFileError::kRecordCut},
        {u"\\Storage Card\\photo.bin", ExchangeResult::kRefused, VoiceTagFileError::kWrongMagic},
        {u"\\Storage Card\\empty.bin", ExchangeResult::kRefused, VoiceTagFileError::kTooShort},
        {u"\\Storage Card\\missing.bin", ExchangeResult::kCannotOpen, VoiceTagFileError::kNone},
    };
    for (const Case& c : cases) {
        VoiceTagFileError error = VoiceTagFileError::kNone;
        EXPECT_EQ(exchange.ImportFrom(c.path, nullptr, &error), c.result) << ToUtf8(c.path);
        EXPECT_EQ(error, c.error) << ToUtf8(c.path);
    }
    EXPECT_EQ(ModelBytes(), before);
}

TEST_F(ExchangeTest, StorageCardFolders) {
    WCHAR primary[MAX_PATH] = u"x", secondary[MAX_PATH] = u"y";
    FindStorageCardFolder(primary, MAX_PATH, secondary, MAX_PATH);
    EXPECT_EQ(WString(primary), u"") << "no card";
    FindStorageCardFolder(nullptr, 0, nullptr, 0);

    InsertCard(0);
    fs::create_directories(root_ / "fs/CF Card");
    SetText(u"System\\StorageManager\\Profiles\\SDMMC", u"Folder", u"Missing Card");  // no such folder
    SetText(u"System\\StorageManager\\Profiles\\MMC", u"Folder", u"storage card");    // the same again
    SetText(u"System\\StorageManager\\Profiles\\PCMCIA", u"Folder", u"CF Card");
    FindStorageCardFolder(primary, MAX_PATH, secondary, MAX_PATH);
    EXPECT_EQ(WString(primary), u"\\Storage Card");
    EXPECT_EQ(WString(secondary), u"\\CF Card");
    WCHAR small[5] = {};
    FindStorageCardFolder(small, 5, nullptr, 0);
    EXPECT_EQ(WString(small), u"\\Sto") << "cut to the buffer and terminated";
    FindStorageCardFolder(nullptr, 0, nullptr, 0);
}

}  // namespace
}  // namespace vsd
