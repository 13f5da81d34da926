// The voice tag page of KRMSetting on a device of its own: the stored tags listed with their owners, export
// onto the storage card by its button and the save dialog; an export onto a full or pulled card and an import
// of a file that is no export or is cut short, each told in a message box and changing nothing; and the
// recording panel's prompts for the first and the second utterance, through the device's input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/picture.h"
#include "recognizer/model_store.h"
#include "settings/settings_resources.h"
#include "settings/tests/settings_device.h"
#include "settings/voice_tag_file.h"

namespace {

using vsd::settings::testing::SettingsDevice;
namespace fs = std::filesystem;

const auto FindControl = SettingsDevice::FindControl;

std::uint32_t ContactId(const std::string& added) {
    return static_cast<std::uint32_t>(std::stoul(added, nullptr, 16));
}

// A screenshot: into docs/pictures when the pictures are being renewed (VSD_UPDATE_REFERENCES=1), else
// beside the device, so that a test run leaves the tree alone.
void TakeShot(const SettingsDevice& device, const std::string& name) {
    const char* update = std::getenv("VSD_UPDATE_REFERENCES");
    const fs::path folder = update != nullptr && std::string(update) == "1"
                                ? fs::path(VSD_SOURCE_DIR) / "docs/pictures"
                                : device.root();
    const std::string shot = device.Tool("screen shot '" + (folder / (name + ".png")).string() + "'");
    EXPECT_TRUE(fs::exists(folder / (name + ".png"))) << shot;
}

class TagPages : public ::testing::Test {
  protected:
    void Shot(const std::string& name) { TakeShot(device_, name); }

    void SetUp() override {
        const std::uint32_t anna =
            ContactId(device_.Tool("contacts add --first Anna --last Berg --mobile 5551 --work 5552"));
        const std::uint32_t ben =
            ContactId(device_.Tool("contacts add --first Ben --last Call --mobile 5553"));
        device_.Tool("mkdir '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' ModelFilePath --sz '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\System\\Device' ScreenClock --sz 09:41");  // still, for the pictures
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

// The files of a host folder (a card's, or the model folder) with their bytes.
std::map<std::string, std::vector<std::uint8_t>> FolderFiles(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()};
    }
    return files;
}

// Files put on the card for an import: one that is no export file, and an export of Anna's tag cut short.
std::vector<std::uint8_t> NoExportFile() {
    const std::string text = "not voice tags";
    return {text.begin(), text.end()};
}
std::vector<std::uint8_t> ExportCutShort() {
    const std::vector<std::uint8_t> tmpl(vsd::kVoiceTagTemplateBytes, 1);
    const std::vector<std::uint8_t> recording(20 * vsd::kVoiceTagFrameBytes, 7);
    const std::vector<std::uint8_t> number = vsd::Utf16Terminated(u"5551");
    vsd::VoiceTagFileWriter writer;
    EXPECT_TRUE(writer.Add({2, 900, tmpl, recording, u"Anna Berg", number}));
    std::vector<std::uint8_t> bytes = writer.bytes();
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// An export or an import that cannot be done, as the owner meets it on the screen.
struct RefusedCase {
    const char* name;
    int button;                           // IDC_EXPORT or IDC_IMPORT
    std::vector<std::uint8_t> (*file)();  // put on the card as "refused.bin" and chosen, or null
    const char* card;                     // how the card is put in again before the button, or null
    bool pull_card;                       // the card taken out while the file dialog is up
    const char* box;                      // the message box's text
    const char* picture;                  // taken of the box, or null
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedExchange : public TagPages, public ::testing::WithParamInterface<RefusedCase> {};

// The owner is told in a message box; the model file, the listed tags and the card's files stay as they
// were (no part of an export is left behind).
TEST_P(RefusedExchange, TellsWhyAndChangesNothing) {
    const RefusedCase& c = GetParam();
    std::ofstream(card_ / "VoiceTag_2026_01_02.bin") << "an older export";
    if (c.file != nullptr) {
        const std::vector<std::uint8_t> bytes = c.file();
        std::ofstream(card_ / "refused.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    if (c.card != nullptr)
        device_.Tool("card insert '" + card_.string() + "' " + c.card);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    const fs::path model = device_.root() / "fs/Windows/Voice";
    const auto model_before = FolderFiles(model);
    const auto card_before = FolderFiles(card_);

    device_.TapOn(FindControl(sheet_, c.button));
    const HWND chooser = SettingsDevice::WaitForWindow(
        u"Dialog", c.button == IDC_EXPORT ? u"Save Voice Tags" : u"Load Voice Tags");
    ASSERT_NE(chooser, nullptr) << device_.Tool("windows");
    if (c.pull_card)
        device_.Tool("card remove");
    if (c.file != nullptr)
        device_.Tool("type refused.bin");
    device_.Tool("key action");
    // The box of the page, or of the file dialog when it finds its folder gone.
    EXPECT_EQ(SettingsDevice::MessageBoxText(c.pull_card ? chooser : GetParent(list_)), c.box)
        << device_.Tool("windows");
    if (c.picture != nullptr)
        Shot(c.picture);
    device_.Tool("key action");
    if (c.pull_card) {  // the save dialog stays up: the owner gives up
        ASSERT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == chooser; }));
        device_.Tool("key escape");
    }
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == sheet_; }))
        << device_.Tool("windows");

    EXPECT_TRUE(FolderFiles(model) == model_before) << "the model file as it was";
    EXPECT_TRUE(FolderFiles(card_) == card_before) << "the card's files as they were";
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_TRUE(IsWindowEnabled(FindControl(sheet_, IDC_EXPORT))) << "the page idle again";
}

constexpr const char* kExportFailed =
    "The voice tags could not be saved. Is the storage card full, or was it taken out?";
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedExchange,
    ::testing::Values(
        // Three tags take about 5 KB: the card has room for the older export and 2 KB more.
        RefusedCase{"full_card", IDC_EXPORT, nullptr, "--capacity 2048", false, kExportFailed,
                    "export_failed"},
        RefusedCase{"card_pulled", IDC_EXPORT, nullptr, nullptr, true,
                    "\\Storage Card\nThis folder does not exist.", nullptr},
        RefusedCase{"wrong_magic", IDC_IMPORT, NoExportFile, nullptr, false,
                    "This file holds no voice tags. Nothing was loaded.", "import_refused"},
        RefusedCase{"cut_short", IDC_IMPORT, ExportCutShort, nullptr, false,
                    "This voice tag file is damaged or incomplete. Nothing was loaded.", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Recording on the voice tag page with two utterances per tag: the panel over the list names the row and
// prompts for the first utterance, then for the second, and its texts are on the screen, not under the list.
class RecordingPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::uint32_t anna =
            ContactId(device_.Tool("contacts add --first Anna --last Berg --mobile 5551 --work 5552"));
        device_.Tool("mkdir '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' ModelFilePath --sz '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' TrainCount --dword 2");
        device_.Tool("reg set 'HKLM\\System\\Device' ScreenClock --sz 09:41");  // still, for the pictures
        // In real time: the second utterance is spoken once the engine has asked for it.
        device_.Tool("audio config --pacing realtime");
        auto store =
            vsd::ModelStore::Open((device_.root() / "fs/Windows/Voice").string(), vsd::kDefaultModelSize, 2);
        ASSERT_TRUE(store);
        const vsd::Template tmpl{};
        const std::vector<std::uint8_t> recording(20 * vsd::kRecordingFrameBytes, 7);
        ASSERT_EQ(store->StoreTag(store->FindFreeSlot(), tmpl, recording, 20, 900, {2, anna}), 0);
        store.reset();
        sheet_ = device_.Start();
        ASSERT_NE(sheet_, nullptr);
        // The row listed and Record offered, as the owner sees the page before tapping it.
        ASSERT_TRUE(SettingsDevice::WaitFor([&] {
            list_ = FindControl(sheet_, IDC_TAG_LIST);
            return list_ != nullptr && SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0) == 1 &&
                   IsWindowEnabled(FindControl(sheet_, IDC_RECORD)) != FALSE;
        })) << device_.Tool("windows --all");
    }

    SettingsDevice device_;
    HWND sheet_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(RecordingPanel, PromptsForEachUtteranceOverTheList) {
    const HWND name = FindControl(sheet_, IDC_PANEL_NAME);
    const HWND status = FindControl(sheet_, IDC_PANEL_STATUS);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(IsWindowVisible(status));
    // The first utterance is queued before the tap: the microphone plays it after its lead-in, while the
    // panel shows the first prompt. Queued later, it could come after the recording has stopped listening
    // when this test runs slowly.
    device_.Tool("mic say '" + (fs::path(VSD_SPEECH_DIR) / "3_george_5.wav").string() + "'");
    device_.TapOn(FindControl(sheet_, IDC_RECORD));
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return IsWindowVisible(status) != FALSE; }))
        << device_.Tool("windows --all");
    EXPECT_EQ(vsd::ToUtf8(SettingsDevice::Text(status)), "Say the name after the beep.");
    EXPECT_EQ(vsd::ToUtf8(SettingsDevice::Text(name)), "Anna Berg");
    const HWND bar = FindControl(sheet_, IDC_PROGRESS);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return SendMessageW(bar, PBM_GETPOS, 0, 0) >= 3; }));
    EXPECT_TRUE(device_.ShowsText(status));
    EXPECT_TRUE(device_.ShowsText(name));
    TakeShot(device_, "voice_tag_page_recording");

    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        return vsd::ToUtf8(SettingsDevice::Text(status)) == "Say the name once more after the beep.";
    }));
    EXPECT_EQ(vsd::ToUtf8(SettingsDevice::Text(name)), "Anna Berg");
    EXPECT_TRUE(device_.ShowsText(status));
    TakeShot(device_, "voice_tag_page_second_utterance");

    // Stop, tapped where it lies over the list: no message, the panel goes and the list is offered again.
    device_.TapOn(FindControl(sheet_, IDC_STOP));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return !IsWindowVisible(status); }));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return IsWindowEnabled(list_) != FALSE; }));
    EXPECT_EQ(GetForegroundWindow(), sheet_) << "no message box";
}

}  // namespace
