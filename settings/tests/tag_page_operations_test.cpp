// The tag list pages of KRMSetting on a booted device whose sync service has read the SIM card and the Start
// menu: the SIM entries and the programs listed, and on each page (the voice tags too) a tag recorded from
// two utterances of real speech, played back and deleted, through the device's input only; the model file and
// the tag database files are read back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "contracts/tag_database.h"
#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "recognizer/model_store.h"
#include "settings/settings_resources.h"
#include "settings/tests/settings_device.h"

namespace {

using vsd::settings::testing::SettingsDevice;
namespace fs = std::filesystem;

constexpr std::uint32_t kSimType = 11, kProgramType = 0, kMobileType = 2;

std::string Speech(const std::string& name) {
    return "'" + (fs::path(VSD_SPEECH_DIR) / name).string() + "'";
}

// The records of one list of the device's tag database (\Windows), read as the programs read them: id, name
// and flags; none while the list is not ready.
struct ListedRecord {
    std::int32_t id;
    std::string name;
    std::uint16_t flags;
};
std::vector<ListedRecord> DatabaseList(int kind) {
    std::vector<ListedRecord> records;
    const VSDDBHandle database = VSDDB_Init(u"\\Windows");
    std::int32_t count = 0;
    VSDDBObject* objects = nullptr;
    if (database != nullptr && VSDDB_IsDBReady(database, kind) == 0 &&
        VSDDB_GetAllObject(database, kind, &count, &objects, TRUE, FALSE) == VSDDB_OK) {
        for (std::int32_t i = 0; i < count; ++i)
            records.push_back(
                {objects[i].id, objects[i].name ? vsd::ToUtf8(objects[i].name) : "", objects[i].flags});
        VSDDB_FreeAllObject(database, kind);
    }
    VSDDB_Release(database);
    return records;
}

// One page of the sheet as the test opens and checks it.
struct PageCase {
    const char* name;  // of the pictures
    int tab_x;         // where its tab is on a 240-pixel strip, 0 for the first page (shown at start)
    int list_id;
    int kind;            // of the tag database, or -1 for the voice tag page (rows are the stored tags)
    std::uint32_t type;  // the number type its tags get
};
void PrintTo(const PageCase& page, std::ostream* out) {
    *out << page.name;
}

class TagPageOperations : public ::testing::TestWithParam<PageCase> {
  protected:
    void SetUp() override {
        device_.Tool("mkdir '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' ModelFilePath --sz '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' TrainCount --dword 2");
        // In real time, with the second utterance kept for the second recording: a recording ends long before
        // the gap after the first utterance is over.
        device_.Tool("audio config --pacing realtime --set mic.gap_ms=30000");
        device_.Tool("sim add --name Taxi --number 0303");
        device_.Tool("sim add --name Office --number 0301");
        anna_ = static_cast<std::uint32_t>(
            std::stoul(device_.Tool("contacts add --first Anna --last Berg --mobile 5551"), nullptr, 16));
        device_.Boot();
    }

    // The tags of the model file (two recordings a tag).
    std::vector<vsd::TagId> ModelTags() const {
        std::vector<vsd::TagId> tags;
        auto store =
            vsd::ModelStore::Open((device_.root() / "fs/Windows/Voice").string(), vsd::kDefaultModelSize, 2);
        if (!store)
            return tags;
        std::vector<std::uint8_t> slots(static_cast<std::size_t>(store->slot_count()));
        const int used = store->ListSlots(vsd::ModelStore::SlotKind::kUsed, slots);
        for (int i = 0; i < used; ++i) {
            vsd::TagId id;
            if (store->ReadTagId(slots[static_cast<std::size_t>(i)], id) == 0)
                tags.push_back(id);
        }
        return tags;
    }
    bool HasTag(std::uint32_t type, std::uint32_t id) const {
        for (const vsd::TagId& tag : ModelTags()) {
            if (tag == vsd::TagId{type, id})
                return true;
        }
        return false;
    }
    // Files the speakers played at the tags' rate (the beeps are played at another).
    int TagPlaybacks() const {
        const std::string played = device_.Tool("speaker list");
        int count = 0;
        for (auto at = played.find("PCM 8000 Hz"); at != std::string::npos;
             at = played.find("PCM 8000 Hz", at + 1))
            ++count;
        return count;
    }
    // A screenshot of the SIM or programs page (the voice tag page has its own pictures).
    void Shot(const std::string& name) const {
        if (GetParam().kind < 0)
            return;
        const char* update = std::getenv("VSD_UPDATE_REFERENCES");
        const fs::path folder = update != nullptr && std::string(update) == "1"
                                    ? fs::path(VSD_SOURCE_DIR) / "docs/pictures/settings"
                                    : device_.root();
        const std::string shot = device_.Tool("screen shot '" + (folder / (name + ".png")).string() + "'");
        EXPECT_TRUE(fs::exists(folder / (name + ".png"))) << shot;
    }
    HWND Control(int id) const { return SettingsDevice::FindControl(sheet_, id); }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    int Rows() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

    // Starts the program and opens the page by its tab.
    void OpenPage(const PageCase& page) {
        sheet_ = device_.Start();
        ASSERT_NE(sheet_, nullptr);
        if (page.tab_x != 0) {
            HWND tabs = nullptr;
            ASSERT_TRUE(SettingsDevice::WaitFor([&] {
                for (HWND child = GetWindow(sheet_, GW_CHILD); child != nullptr && tabs == nullptr;
                     child = GetWindow(child, GW_HWNDNEXT)) {
                    WCHAR name[64] = {};
                    GetClassNameW(child, name, 64);
                    if (vsd::CompareNoCase(name, WC_TABCONTROLW) == 0)
                        tabs = child;
                }
                return tabs != nullptr;
            }));
            RECT rect{};
            GetWindowRect(tabs, &rect);
            device_.Tap(rect.left + page.tab_x * (rect.right - rect.left) / 240,
                        (rect.top + rect.bottom) / 2);
        }
        ASSERT_TRUE(SettingsDevice::WaitFor([&] {
            list_ = Control(page.list_id);
            return list_ != nullptr && IsWindowVisible(list_) != FALSE;
        })) << device_.Tool("windows");
    }

    SettingsDevice device_;
    std::uint32_t anna_ = 0;
    HWND sheet_ = nullptr;
    HWND list_ = nullptr;
};

TEST_P(TagPageOperations, RecordPlayAndDeleteATag) {
    const PageCase& page = GetParam();
    if (page.kind < 0) {
        // The voice tag page lists stored tags: Anna's mobile number has one to record again.
        auto store =
            vsd::ModelStore::Open((device_.root() / "fs/Windows/Voice").string(), vsd::kDefaultModelSize, 2);
        ASSERT_TRUE(store);
        vsd::Template tmpl{};
        const std::vector<std::uint8_t> recording(20 * vsd::kRecordingFrameBytes, 7);
        ASSERT_EQ(store->StoreTag(store->FindFreeSlot(), tmpl, recording, 20, 900, {kMobileType, anna_}), 0);
    }
    // The sync service has read the SIM card and the Start menu.
    ASSERT_TRUE(SettingsDevice::WaitFor([] { return DatabaseList(VSDDB_KIND_SIM).size() == 2; }))
        << device_.Tool("windows");
    ASSERT_TRUE(SettingsDevice::WaitFor([] { return !DatabaseList(VSDDB_KIND_APP).empty(); }));
    const std::vector<ListedRecord> before =
        page.kind < 0 ? std::vector<ListedRecord>{} : DatabaseList(page.kind);
    const int rows = page.kind < 0 ? 1 : static_cast<int>(before.size());
    if (page.kind == VSDDB_KIND_SIM) {
        ASSERT_EQ(before[0].name, "Office");  // by name
        EXPECT_EQ(before[1].name, "Taxi");
    }
    const std::uint32_t target = page.kind < 0 ? anna_ : static_cast<std::uint32_t>(before[0].id);

    OpenPage(page);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return Rows() == rows; })) << Rows();
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(Enabled(IDC_PLAY), page.kind < 0) << "only a tagged row plays";
    EXPECT_TRUE(Enabled(IDC_RECORD));
    Shot(std::string(page.name) + "_page");

    // Record: the name twice, the panel prompting for each and its bar counting the capture blocks.
    device_.Tool("mic say " + Speech("3_george_0.wav") + " " + Speech("3_george_1.wav"));
    device_.TapOn(Control(IDC_RECORD));
    const HWND status = Control(IDC_PANEL_STATUS);
    const HWND bar = Control(IDC_PROGRESS);
    ASSERT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowVisible(status) != FALSE && SendMessageW(bar, PBM_GETPOS, 0, 0) > 0; }));
    const vsd::WString first = SettingsDevice::Text(status);
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(Enabled(IDC_RECORD));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return SettingsDevice::Text(status) != first; }))
        << "the second prompt";
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return !IsWindowVisible(status) && Enabled(IDC_PLAY); }))
        << device_.Tool("windows");
    EXPECT_TRUE(Enabled(IDC_DELETE));
    EXPECT_TRUE(HasTag(page.type, target));
    EXPECT_EQ(ModelTags().size(), 1u) << "a tag recorded again replaces the old one";
    Shot(std::string(page.name) + "_page_tagged");

    // Play: the recording goes to the speaker, then the page is idle again.
    const int played = TagPlaybacks();
    device_.TapOn(Control(IDC_PLAY));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return TagPlaybacks() > played; }))
        << device_.Tool("speaker list");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return Enabled(IDC_PLAY) && Enabled(IDC_RECORD); }));

    // Delete, confirmed in the question box.
    device_.TapOn(Control(IDC_DELETE));
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        const HWND box = GetForegroundWindow();
        return box != nullptr && box != sheet_ && GetParent(box) != nullptr;
    })) << device_.Tool("windows");
    device_.Tool("key action");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return !HasTag(page.type, target); }));
    EXPECT_TRUE(ModelTags().empty());
    if (page.kind < 0) {
        EXPECT_TRUE(SettingsDevice::WaitFor([&] { return Rows() == 0; }));
        EXPECT_TRUE(IsWindowVisible(Control(IDC_NO_ITEM)));
        EXPECT_TRUE(Enabled(IDC_IMPORT));
    } else {
        EXPECT_TRUE(SettingsDevice::WaitFor([&] { return !Enabled(IDC_PLAY) && Enabled(IDC_RECORD); }));
        EXPECT_EQ(Rows(), rows) << "the entry stays without its tag";
        // The tag database is the sync service's: the page's operations leave it as it was.
        const std::vector<ListedRecord> after = DatabaseList(page.kind);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].id, before[i].id);
            EXPECT_EQ(after[i].name, before[i].name);
            EXPECT_EQ(after[i].flags & VSDDB_FLAG_UNAVAILABLE, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, TagPageOperations,
                         ::testing::Values(PageCase{"sim", 137, IDC_SIM_LIST, VSDDB_KIND_SIM, kSimType},
                                           PageCase{"programs", 182, IDC_PROGRAM_LIST, VSDDB_KIND_APP,
                                                    kProgramType},
                                           PageCase{"voice_tags", 0, IDC_TAG_LIST, -1, kMobileType}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
