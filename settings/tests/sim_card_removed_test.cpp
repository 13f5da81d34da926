// The SIM page of KRMSetting on a booted phone whose SIM card is taken out and put back: while the phone
// reports no SIM card and the SIM list has nothing usable, the page says that its list is not ready and lists
// nothing; once the card is back, the entry and its voice tag are listed again. Two phones: one whose sync
// service reads the card itself, and one whose service takes the SIM contacts of the contact store.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/text_resource.h"
#include "settings/tests/tag_phone.h"

namespace {

using namespace vsd::settings::testing;

struct SimSource {
    const char* name;
    bool reads_the_card;  // else the SIM contacts of the contact store
};
void PrintTo(const SimSource& source, std::ostream* out) {
    *out << source.name;
}

class SimCardRemoved : public ::testing::TestWithParam<SimSource> {
  protected:
    int Rows() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
    bool PhoneReportsNoSim() const {
        return phone_.Tool("phone state").find("no SIM card") != std::string::npos;
    }
    // The page says "NotReady" over an empty list, and nothing can be recorded.
    bool SaysNotReady() const {
        return IsWindowVisible(phone_.Control(IDC_NO_ITEM)) &&
               SettingsDevice::Text(phone_.Control(IDC_NO_ITEM)) == not_ready_ && Rows() == 0 &&
               !phone_.Enabled(IDC_RECORD);
    }
    // The entry listed with its tag: selected, it plays.
    bool ListsTheTaggedEntry() const {
        return Rows() == 1 && !IsWindowVisible(phone_.Control(IDC_NO_ITEM)) && phone_.Enabled(IDC_PLAY);
    }

    TagPhone phone_;
    HWND list_ = nullptr;
    vsd::WString not_ready_;
};

TEST_P(SimCardRemoved, SaysNotReadyWhileThePhoneHasNoCardAndListsTheTaggedEntryOnceItIsBack) {
    const SimSource& source = GetParam();
    std::int32_t record = -1;  // the card's first index
    if (source.reads_the_card) {
        phone_.Tool("sim add --name Office --number 0301");
    } else {
        // A system of version 5.2: the service takes the SIM contacts that the contact store shows.
        phone_.Tool("reg set 'HKLM\\System\\Device' OSVersionMinor --dword 2");
        const std::string added = phone_.Tool("contacts add --first Office --mobile 0301");
        record = static_cast<std::int32_t>(std::stoul(added, nullptr, 16));
        phone_.Tool("contacts sim " + added.substr(0, added.find_first_of(" \n")) + " --index 1");
    }
    {
        auto store = vsd::ModelStore::Open(phone_.ModelFolder(), vsd::kDefaultModelSize, 2);
        ASSERT_TRUE(store);
        vsd::Template tmpl{};
        const std::vector<std::uint8_t> recording(20 * vsd::kRecordingFrameBytes, 7);
        ASSERT_EQ(store->StoreTag(store->FindFreeSlot(), tmpl, recording, 20, 900,
                                  {kSimType, static_cast<std::uint32_t>(record)}),
                  0);
    }
    ASSERT_TRUE(phone_.BootAndWaitForLists(1)) << phone_.Tool("windows");
    ASSERT_EQ(TagPhone::RecordId(VSDDB_KIND_SIM, "Office"), record);

    ASSERT_NE(phone_.Start(), nullptr) << phone_.Tool("windows");
    phone_.TapTab(kSimTab);
    ASSERT_NE(list_ = phone_.WaitForList(IDC_SIM_LIST), nullptr) << phone_.Tool("windows");
    vsd::TextResourceFile texts;
    texts.SetPath(u"\\Windows\\Halvo_COM.ini");
    WCHAR text[MAX_PATH] = {};
    texts.GetLocalizedValue(u"NotReady", text, MAX_PATH);
    not_ready_ = text;
    ASSERT_FALSE(not_ready_.empty());
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return ListsTheTaggedEntry(); })) << Rows();

    phone_.Tool("sim remove");
    EXPECT_TRUE(PhoneReportsNoSim()) << phone_.Tool("phone state");
    if (source.reads_the_card) {
        // The service keeps the card's entries while it runs; a phone started without the card has no SIM
        // list until the card is read.
        phone_.Tool("services stop BrindleService");
        phone_.Tool("services start BrindleService");
    }
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return SaysNotReady(); }))
        << Rows() << " rows, " << vsd::ToUtf8(SettingsDevice::Text(phone_.Control(IDC_NO_ITEM)));
    EXPECT_TRUE(phone_.HasTag(kSimType, static_cast<std::uint32_t>(record))) << "the tag waits for the card";
    phone_.Shot(std::string("sim_page_no_card_") + source.name);

    phone_.Tool("sim insert");
    EXPECT_FALSE(PhoneReportsNoSim()) << phone_.Tool("phone state");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return ListsTheTaggedEntry(); }))
        << Rows() << " rows, " << vsd::ToUtf8(SettingsDevice::Text(phone_.Control(IDC_NO_ITEM)));
    EXPECT_TRUE(phone_.HasTag(kSimType, static_cast<std::uint32_t>(record)));
    EXPECT_EQ(TagPhone::RecordId(VSDDB_KIND_SIM, "Office"), record);
}

INSTANTIATE_TEST_SUITE_P(Sources, SimCardRemoved,
                         ::testing::Values(SimSource{"card", true}, SimSource{"contact_store", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
