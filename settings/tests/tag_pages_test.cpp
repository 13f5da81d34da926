// The voice tag page of KRMSetting on a device of its own: the stored tags listed with their owners, export
// onto the storage card by its button and the save dialog, and a damaged file refused by the import with a
// message, through the device's input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "platform/dialogs/dialogs.h"
#include "recognizer/model_store.h"
#include "settings/settings_resources.h"
#include "settings/tests/settings_device.h"

namespace {

using vsd::settings::testing::SettingsDevice;
namespace fs = std::filesystem;

const auto FindControl = SettingsDevice::FindControl;

std::uint32_t ContactId(const std::string& added) {
    return static_cast<std::uint32_t>(std::stoul(added, nullptr, 16));
}

class TagPages : public ::testing::Test {
  protected:
    // A screenshot: into docs/pictures when the pictures are being renewed (VSD_UPDATE_REFERENCES=1), else
    // beside the device, so that a test run leaves the tree alone.
    void Shot(const std::string& name) {
        const char* update = std::getenv("VSD_UPDATE_REFERENCES");
        const fs::path folder = update != nullptr && std::string(update) == "1"
                                    ? fs::path(VSD_SOURCE_DIR) / "docs/pictures"
                                    : device_.root();
        const std::string shot = device_.Tool("screen shot '" + (folder / (name + ".png")).string() + "'");
        EXPECT_TRUE(fs::exists(folder / (name + ".png"))) << shot;
    }

    void SetUp() override {
        const std::uint32_t anna =
            ContactId(device_.Tool("contacts add --first Anna --last Berg --mobile 5551 --work 5552"));
        const std::uint32_t ben =
            ContactId(device_.Tool("contacts add --first Ben --last Call --mobile 5553"));
        device_.Tool("mkdir '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' ModelFilePath --sz '\\Windows\\Voice'");
        auto store =
            vsd::ModelStore::Open((device_.root() / "fs/Windows/Voice").string(), vsd::kDefaultModelSize, 1);
        ASSERT_TRUE(store);
        vsd::Template tmpl{};
        const std::vector<std::uint8_t> recording(20 * vsd::kRecordingFrameBytes, 7);
        for (const vsd::TagId id : {vsd::TagId{2, anna}, vsd::TagId{3, anna}, vsd::TagId{2, ben}}) {
            tmpl.fill(static_cast<std::uint8_t>(id.category));
            ASSERT_EQ(store->StoreTag(store->FindFreeSlot(), tmpl, recording, 20, 900, id), 0);
        }
        card_ = device_.root() / "card";
        fs::create_directories(card_);
        device_.Tool("card insert '" + card_.string() + "'");
        sheet_ = device_.Start();
        ASSERT_NE(sheet_, nullptr);
        ASSERT_TRUE(
            SettingsDevice::WaitFor([&] { return (list_ = FindControl(sheet_, IDC_TAG_LIST)) != nullptr; }));
    }

    SettingsDevice device_;
    fs::path card_;
    HWND sheet_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(TagPages, StoredTagsListedAndExportedToTheCard) {
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    Shot("voice_tag_page");

    device_.TapOn(FindControl(sheet_, IDC_EXPORT));
    HWND save = nullptr;
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        return (save = SettingsDevice::WaitForWindow(u"Dialog", u"Save Voice Tags", 100)) != nullptr;
    }));
    Shot("export_dialog");
    device_.Tool("key action");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        for (const auto& entry : fs::directory_iterator(card_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("VoiceTag_") && name.ends_with(".bin") && fs::file_size(entry.path()) > 12)
                return true;
        }
        return false;
    }));
    for (const auto& entry : fs::directory_iterator(card_))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

TEST_F(TagPages, ADamagedFileIsRefusedWithAMessage) {
    std::ofstream(card_ / "old.bin") << "not voice tags";
    device_.TapOn(FindControl(sheet_, IDC_IMPORT));
    HWND open = nullptr;
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        return (open = SettingsDevice::WaitForWindow(u"Dialog", u"Load Voice Tags", 100)) != nullptr;
    }));
    device_.Tool("type old.bin");
    device_.Tool("key action");
    HWND box = nullptr;
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        box = SettingsDevice::WaitForWindow(u"Dialog", u"Voice Speed Dial", 100);
        return box != nullptr && box != sheet_;
    }));
    Shot("import_refused");
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 3) << "the tags are as they were";
}

}  // namespace
