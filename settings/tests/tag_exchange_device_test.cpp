// Voice tags from one phone onto another through the storage card, each phone driven through its input only:
// on phone A a contact's number, a SIM entry and a program get tags recorded from real speech and are
// exported onto the card; phone B, where the same contact, SIM entry and program exist under other ids,
// imports the card's file, lists the three tags, plays one back and recognizes each of them; its voice key
// calls the contact by name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/testing/temp_device.h"
#include "settings/tests/tag_phone.h"

namespace {

using namespace vsd::settings::testing;
namespace fs = std::filesystem;

// Runs `body` in a child process and gives its exit status: 0 when it ran without a failure. A test process
// talks to the window server of one device only, so a second phone needs a process of its own.
int RunInChild(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        body();
        const bool failed = ::testing::Test::HasFailure();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(failed ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number dialog of the contact selected on the contacts page, opened by Add; null when it does not come.
HWND OpenNumberDialog(const TagPhone& phone) {
    phone.device().TapOn(phone.Control(IDC_ADD));
    HWND dialog = nullptr;
    SettingsDevice::WaitFor([&] {
        const HWND front = GetForegroundWindow();
        dialog = SettingsDevice::FindControl(front, IDC_NUMBER_LIST) != nullptr ? front : nullptr;
        return dialog != nullptr;
    });
    return dialog;
}

// Phone A: Anna Berg's mobile number (the word "three"), the SIM entry Office ("five") and the program
// Contacts ("eight") trained on the screen, then every tag exported onto the card in `card`.
void TrainAndExport(const fs::path& card) {
    TagPhone phone;
    phone.Tool("contacts add --first Anna --last Berg --mobile 5551");
    phone.Tool("sim add --name Office --number 0301");
    ASSERT_TRUE(phone.BootAndWaitForLists(1));
    phone.Tool("card insert '" + card.string() + "'");
    ASSERT_NE(phone.Start(), nullptr);

    // The program opens on the contacts page: Add opens Anna's numbers.
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return phone.Control(IDC_ADD) != nullptr; }));
    const HWND dialog = OpenNumberDialog(phone);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(phone.Record(dialog, "3_george_0.wav", "3_george_1.wav")) << phone.Tool("windows");
    phone.Tool("key escape");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == phone.sheet(); }))
        << phone.Tool("windows");

    phone.TapTab(kSimTab);
    ASSERT_NE(phone.WaitForList(IDC_SIM_LIST), nullptr);
    ASSERT_TRUE(phone.Record(phone.Page(), "5_george_0.wav", "5_george_1.wav"));
    phone.TapTab(kProgramsTab);
    ASSERT_NE(phone.WaitForList(IDC_PROGRAM_LIST), nullptr);
    ASSERT_EQ(TagPhone::DatabaseList(VSDDB_KIND_APP).front().name, "Contacts");  // the first row
    ASSERT_TRUE(phone.Record(phone.Page(), "8_george_0.wav", "8_george_1.wav"));
    EXPECT_EQ(phone.ModelTags().size(), 3u);

    // Back to the first tab, and Exp.
    phone.TapTab(kTabsBackArrow);
    phone.TapTab(kVoiceTagTab);
    const HWND list = phone.WaitForList(IDC_TAG_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    phone.device().TapOn(phone.Control(IDC_EXPORT));
    ASSERT_NE(SettingsDevice::WaitForWindow(u"Dialog", u"Save Voice Tags"), nullptr);
    phone.Tool("key action");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        for (const auto& entry : fs::directory_iterator(card)) {
            if (entry.path().filename().string().starts_with("VoiceTag_") &&
                entry.path().extension() == ".bin")
                return true;
        }
        return false;
    }));
}

TEST(TagExchange, TagsOfOnePhoneAreImportedOnAnotherAndRecognized) {
    const fs::path card = vsd::testing::MakeTempRoot("tag-card");
    ASSERT_FALSE(card.empty());
    ASSERT_EQ(RunInChild([&] { TrainAndExport(card); }), 0) << "phone A trains and exports";
    std::string exported;
    for (const auto& entry : fs::directory_iterator(card))
        exported = entry.path().filename().string();
    ASSERT_TRUE(exported.starts_with("VoiceTag_")) << exported;

    // Phone B: the same contact, SIM entry and program, under other ids.
    TagPhone phone;
    phone.Tool("contacts add --first Carl --last Dorn --mobile 5559");
    const auto anna = static_cast<std::uint32_t>(
        std::stoul(phone.Tool("contacts add --first Anna --last Berg --mobile 5551"), nullptr, 16));
    phone.Tool("sim add --name Taxi --number 0303 --index 1");
    phone.Tool("sim add --name Office --number 0301 --index 3");
    ASSERT_TRUE(phone.BootAndWaitForLists(2));
    const auto office = static_cast<std::uint32_t>(TagPhone::RecordId(VSDDB_KIND_SIM, "Office"));
    const auto contacts = static_cast<std::uint32_t>(TagPhone::RecordId(VSDDB_KIND_APP, "Contacts"));
    EXPECT_EQ(office, static_cast<std::uint32_t>(-3));
    phone.Tool("card insert '" + card.string() + "'");
    ASSERT_NE(phone.Start(), nullptr);
    phone.TapTab(kVoiceTagTab);
    const HWND list = phone.WaitForList(IDC_TAG_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);

    // Imp, and the file's name in the open dialog.
    phone.device().TapOn(phone.Control(IDC_IMPORT));
    ASSERT_NE(SettingsDevice::WaitForWindow(u"Dialog", u"Load Voice Tags"), nullptr);
    phone.Tool("type " + exported);
    phone.Tool("key action");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 3; }))
        << phone.Tool("windows");
    EXPECT_TRUE(phone.HasTag(kMobileType, anna));
    EXPECT_TRUE(phone.HasTag(kSimType, office));
    EXPECT_TRUE(phone.HasTag(kProgramType, contacts));
    EXPECT_EQ(phone.ModelTags().size(), 3u);
    phone.Shot("voice_tag_page_imported");

    // The first row (Anna) plays back.
    const int played = phone.TagPlaybacks();
    phone.device().TapOn(phone.Control(IDC_PLAY));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return phone.TagPlaybacks() > played; }));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return phone.Enabled(IDC_PLAY); }));

    // Each word, spoken once more, is recognized as its owner's tag on this phone.
    const struct {
        const char* word;
        std::uint32_t type, id;
    } words[] = {{"3_george_7.wav", kMobileType, anna},
                 {"5_george_7.wav", kSimType, office},
                 {"8_george_7.wav", kProgramType, contacts}};
    for (const auto& word : words) {
        const std::string padded = (phone.device().root() / word.word).string();
        vsd::testing::RunCommand(VSD_BINARY_DIR "/bin/vtag pad " + TagPhone::Speech(word.word) + " '" +
                                 padded + "'");
        const std::string heard =
            vsd::testing::RunCommand(VSD_BINARY_DIR "/bin/vtag recognize --count 2 --model '" +
                                     phone.ModelFolder() + "' '" + padded + "'");
        EXPECT_EQ(heard.rfind("0 " + std::to_string(word.type) + ":" + std::to_string(word.id) + " ", 0), 0u)
            << word.word << ": " << heard;
    }

    // The voice key: the dialer listens, hears the name and calls Anna's mobile number.
    const int beeps = phone.Played("PCM 11025 Hz");
    phone.Tool("key app1");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return phone.Played("PCM 11025 Hz") > beeps; }))
        << phone.Tool("windows");
    phone.Tool("mic say " + TagPhone::Speech("3_george_7.wav"));
    std::string calls;
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return (calls = phone.Tool("phone log")).find("5551") != std::string::npos;
    })) << calls;
    std::error_code ec;
    fs::remove_all(card, ec);
}

}  // namespace
