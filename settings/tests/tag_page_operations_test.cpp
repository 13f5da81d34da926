// The tag list pages of KRMSetting on a booted device whose sync service has read the SIM card and the Start
// menu: the SIM entries and the programs listed, and on each page (the voice tags too) a tag recorded from
// two utterances of real speech, played back and deleted, through the device's input only; the model file and
// the tag database files are read back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "settings/tests/tag_phone.h"

namespace {

using namespace vsd::settings::testing;

// One page of the sheet as the test opens and checks it.
struct PageCase {
    const char* name;  // of the pictures
    int tab;           // where its tab is (tag_phone.h), 0 for the page the program opens on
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
        phone_.Tool("sim add --name Taxi --number 0303");
        phone_.Tool("sim add --name Office --number 0301");
        anna_ = static_cast<std::uint32_t>(
            std::stoul(phone_.Tool("contacts add --first Anna --last Berg --mobile 5551"), nullptr, 16));
    }

    // A screenshot of the SIM or programs page (the voice tag page has its own pictures).
    void Shot(const std::string& name) const {
        if (GetParam().kind >= 0)
            phone_.Shot(name);
    }
    HWND Control(int id) const { return phone_.Control(id); }
    bool Enabled(int id) const { return phone_.Enabled(id); }
    int Rows() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

    TagPhone phone_;
    std::uint32_t anna_ = 0;
    HWND list_ = nullptr;
};

TEST_P(TagPageOperations, RecordPlayAndDeleteATag) {
    const PageCase& page = GetParam();
    if (page.kind < 0) {
        // The voice tag page lists stored tags: Anna's mobile number has one to record again.
        auto store = vsd::ModelStore::Open(phone_.ModelFolder(), vsd::kDefaultModelSize, 2);
        ASSERT_TRUE(store);
        vsd::Template tmpl{};
        const std::vector<std::uint8_t> recording(20 * vsd::kRecordingFrameBytes, 7);
        ASSERT_EQ(store->StoreTag(store->FindFreeSlot(), tmpl, recording, 20, 900, {kMobileType, anna_}), 0);
    }
    // The sync service has read the SIM card and the Start menu.
    ASSERT_TRUE(phone_.BootAndWaitForLists(2)) << phone_.Tool("windows");
    const std::vector<ListedRecord> before =
        page.kind < 0 ? std::vector<ListedRecord>{} : TagPhone::DatabaseList(page.kind);
    const int rows = page.kind < 0 ? 1 : static_cast<int>(before.size());
    if (page.kind == VSDDB_KIND_SIM) {
        ASSERT_EQ(before[0].name, "Office");  // by name
        EXPECT_EQ(before[1].name, "Taxi");
    }
    const std::uint32_t target = page.kind < 0 ? anna_ : static_cast<std::uint32_t>(before[0].id);

    ASSERT_NE(phone_.Start(), nullptr);
    if (page.tab != 0)
        phone_.TapTab(page.tab);
    ASSERT_NE(list_ = phone_.WaitForList(page.list_id), nullptr) << phone_.Tool("windows");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return Rows() == rows; })) << Rows();
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    // The buttons follow the rows: Record last.
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return Enabled(IDC_RECORD); }));
    EXPECT_EQ(Enabled(IDC_PLAY), page.kind < 0) << "only a tagged row plays";
    Shot(std::string(page.name) + "_page");

    // Record: the name twice, the panel prompting for each and its bar counting the capture blocks.
    phone_.Tool("mic say " + TagPhone::Speech("3_george_0.wav") + " " + TagPhone::Speech("3_george_1.wav"));
    phone_.device().TapOn(Control(IDC_RECORD));
    const HWND status = Control(IDC_PANEL_STATUS);
    const HWND bar = Control(IDC_PROGRESS);
    ASSERT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowVisible(status) != FALSE && SendMessageW(bar, PBM_GETPOS, 0, 0) > 0; }));
    const vsd::WString first = SettingsDevice::Text(status);
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(Enabled(IDC_RECORD));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return SettingsDevice::Text(status) != first; }))
        << "the second prompt";
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        return !IsWindowVisible(status) && Enabled(IDC_PLAY) && Enabled(IDC_DELETE);
    })) << phone_.Tool("windows");
    EXPECT_TRUE(phone_.HasTag(page.type, target));
    EXPECT_EQ(phone_.ModelTags().size(), 1u) << "a tag recorded again replaces the old one";
    Shot(std::string(page.name) + "_page_tagged");

    // Play: the recording goes to the speaker, then the page is idle again.
    const int played = phone_.TagPlaybacks();
    phone_.device().TapOn(Control(IDC_PLAY));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return phone_.TagPlaybacks() > played; }))
        << phone_.Tool("speaker list");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return Enabled(IDC_PLAY) && Enabled(IDC_RECORD); }));

    // Delete, confirmed in the question box.
    phone_.device().TapOn(Control(IDC_DELETE));
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        const HWND box = GetForegroundWindow();
        return box != nullptr && box != phone_.sheet() && GetParent(box) != nullptr;
    })) << phone_.Tool("windows");
    phone_.Tool("key action");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return !phone_.HasTag(page.type, target); }));
    EXPECT_TRUE(phone_.ModelTags().empty());
    if (page.kind < 0) {
        EXPECT_TRUE(SettingsDevice::WaitFor([&] { return Rows() == 0; }));
        EXPECT_TRUE(IsWindowVisible(Control(IDC_NO_ITEM)));
        EXPECT_TRUE(Enabled(IDC_IMPORT));
        for (const int id : {IDC_PLAY, IDC_RECORD, IDC_DELETE, IDC_EXPORT})
            EXPECT_FALSE(Enabled(id)) << "nothing to play, record, delete or export: " << id;
    } else {
        EXPECT_TRUE(SettingsDevice::WaitFor([&] { return !Enabled(IDC_PLAY) && Enabled(IDC_RECORD); }));
        EXPECT_EQ(Rows(), rows) << "the entry stays without its tag";
        // The tag database is the sync service's: the page's operations leave it as it was.
        const std::vector<ListedRecord> after = TagPhone::DatabaseList(page.kind);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].id, before[i].id);
            EXPECT_EQ(after[i].name, before[i].name);
            EXPECT_EQ(after[i].flags & VSDDB_FLAG_UNAVAILABLE, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, TagPageOperations,
                         ::testing::Values(PageCase{"sim", kSimTab, IDC_SIM_LIST, VSDDB_KIND_SIM, kSimType},
                                           PageCase{"programs", kProgramsTab, IDC_PROGRAM_LIST,
                                                    VSDDB_KIND_APP, kProgramType},
                                           PageCase{"voice_tags", 0, IDC_TAG_LIST, -1, kMobileType}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The program started on a phone that has just been switched on: the sync service it starts waits out its
// start-up delay before it reads the SIM card, and until then the SIM page says that its list is not ready;
// then it lists the card's entries by itself.
TEST(SimPage, SaysNotReadyUntilTheServiceHasReadTheCard) {
    TagPhone phone;
    phone.Tool("sim add --name Office --number 0301");
    phone.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' BrindleInitDelay --dword 8000");
    ASSERT_NE(phone.Start(), nullptr);
    phone.TapTab(kSimTab);
    const HWND list = phone.WaitForList(IDC_SIM_LIST);
    ASSERT_NE(list, nullptr);
    const HWND label = phone.Control(IDC_NO_ITEM);
    EXPECT_TRUE(IsWindowVisible(label));
    EXPECT_EQ(vsd::ToUtf8(SettingsDevice::Text(label)), "Preparing the list...");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return phone.device().ShowsText(label); })) << "over the list";
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_FALSE(phone.Enabled(IDC_RECORD));
    phone.Shot("sim_page_not_ready");

    EXPECT_TRUE(
        SettingsDevice::WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 1; }, 40000))
        << phone.Tool("windows");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return phone.Enabled(IDC_RECORD); }));
    EXPECT_FALSE(IsWindowVisible(label));
}

// SupportSIM 2: the SIM page opens with two lines a row; Raw switches it to one line and keeps the mode in
// SupportSIM as text.
TEST(SimPage, RawSwitchesTwoLineRowsToOneAndKeepsTheMode) {
    TagPhone phone;
    phone.Tool("sim add --name Office --number 0301");
    phone.Tool("sim add --name Taxi --number 0303");
    phone.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' SupportSIM --sz 2");
    ASSERT_TRUE(phone.BootAndWaitForLists(2));
    ASSERT_NE(phone.Start(), nullptr);
    phone.TapTab(kSimTab);
    const HWND list = phone.WaitForList(IDC_SIM_LIST);
    ASSERT_NE(list, nullptr);
    // The height of the selected (first) row as the screen shows it: the highlight near the list's right
    // edge, where no text is.
    const auto row_height = [&] {
        const vsd::gdi::Pixels screen = phone.device().ScreenPicture();
        RECT rect{};
        GetWindowRect(list, &rect);
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        const std::uint32_t wanted =
            (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
        const int x = rect.right - 10;
        int height = 0;
        for (int y = std::max<int>(rect.top, 0);
             y < std::min<int>(rect.bottom, screen.height) && x < screen.width; ++y) {
            if ((screen.argb[static_cast<std::size_t>(y * screen.width + x)] & 0xFFFFFF) == wanted)
                ++height;
        }
        return height;
    };
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return phone.Enabled(IDC_RAW); }));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return std::abs(row_height() - 32) <= 1; })) << row_height();
    phone.Shot("sim_page_two_lines");

    phone.device().TapOn(phone.Control(IDC_RAW));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return std::abs(row_height() - 15) <= 1; })) << row_height();
    phone.Shot("sim_page_one_line");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return phone.Tool("reg query 'HKLM\\Software\\Microsoft\\Speech' SupportSIM").find("REG_SZ\t1") !=
               std::string::npos;
    })) << phone.Tool("reg query 'HKLM\\Software\\Microsoft\\Speech' SupportSIM");
}

// Another program comes to the front during a recording: the recording stops without a message and stores
// nothing, and the engine is given up; in front again (a second start brings the sheet back), the page
// records a tag as before.
TEST(SimPage, AnotherProgramInFrontStopsARecording) {
    TagPhone phone;
    phone.Tool("sim add --name Office --number 0301");
    ASSERT_TRUE(phone.BootAndWaitForLists(1));
    const auto office = static_cast<std::uint32_t>(TagPhone::RecordId(VSDDB_KIND_SIM, "Office"));
    ASSERT_NE(phone.Start(), nullptr);
    phone.TapTab(kSimTab);
    ASSERT_NE(phone.WaitForList(IDC_SIM_LIST), nullptr);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return phone.Enabled(IDC_RECORD); }));
    const HWND page = phone.Page();
    const HWND status = phone.Control(IDC_PANEL_STATUS);
    phone.device().TapOn(phone.Control(IDC_RECORD));
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return IsWindowVisible(status) != FALSE; }));

    phone.Tool("run ctlpnl");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        return GetForegroundWindow() == FindWindowW(u"CtlPanel", nullptr);
    })) << phone.Tool("windows");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return !IsWindowVisible(status) && phone.Enabled(IDC_RECORD);
    })) << "the recording stopped";
    for (const HWND box : SettingsDevice::TopWindows(u"Dialog", nullptr))
        EXPECT_NE(GetParent(box), page) << "no message: " << vsd::ToUtf8(SettingsDevice::Text(box));
    EXPECT_TRUE(phone.ModelTags().empty());

    phone.Tool("run KRMSetting");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == phone.sheet(); }))
        << phone.Tool("windows");
    EXPECT_EQ(phone.Page(), page) << "the same page";
    EXPECT_TRUE(phone.Record(page, "5_george_0.wav", "5_george_1.wav")) << phone.Tool("windows");
    EXPECT_TRUE(phone.HasTag(kSimType, office));
}
