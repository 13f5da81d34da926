// A voice tag from the Contacts application to a call, on a device with the suite installed and driven only
// through its input: tap-and-hold a contact, "Add Voice Tag...", record the name twice in the number dialog,
// then the voice key and the same name again; the phone's call log shows the contact's number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controls/number_dialog.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/programs/contacts/contacts_window.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

std::string Speech(const std::string& name) {
    return std::string(VSD_SPEECH_DIR) + "/" + name;
}

class VoiceTagEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        root_ = testing::MakeTempDevice("fernick-e2e", &error);
        ASSERT_FALSE(root_.empty()) << error;
        const std::string installed = Tool("install --from " VSD_BINARY_DIR "/lib");
        ASSERT_NE(installed.find("installed the suite"), std::string::npos) << installed;
        // Real time: the second recording is spoken once the engine has beeped for it.
        Tool("audio config --pacing realtime");
        Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' TrainCount --dword 2");
    }
    void TearDown() override {
        if (root_.empty())
            return;
        Tool("shutdown");
        Tool("stop-server");
        SetDeviceRootForProcess({});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Tool(const std::string& arguments) const {
        return testing::RunCommand("VSD_DEVICE='" + root_.string() +
                                   "' '" VSD_BINARY_DIR "/bin/vsd-device' " + arguments);
    }
    bool Ok(const std::string& output) const { return output.find("(failed)") == std::string::npos; }
    void Tap(int x, int y, bool hold = false) const {
        EXPECT_TRUE(
            Ok(Tool(std::string(hold ? "hold " : "tap ") + std::to_string(x) + " " + std::to_string(y))));
    }
    void TapOn(HWND window) const {
        RECT rect{};
        GetWindowRect(window, &rect);
        Tap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }
    // The beeps the engine has played so far (its prompts are the speaker's 11025 Hz files).
    int Beeps() const {
        const std::string played = Tool("speaker list");
        int count = 0;
        for (auto at = played.find("PCM 11025 Hz"); at != std::string::npos;
             at = played.find("PCM 11025 Hz", at + 1))
            ++count;
        return count;
    }
    // The tags of the model file for two recordings a tag, as the recognizer tool lists them.
    std::string Tags() const {
        return testing::RunCommand(VSD_BINARY_DIR "/bin/vtag list --count 2 --model '" +
                                   (root_ / "fs" / "Program Files" / "SAPI").string() + "'");
    }
    void Shot(const std::string& name) const {
        const fs::path folder = fs::path(VSD_BINARY_DIR) / "fernick-e2e-screens";
        fs::create_directories(folder);
        Tool("screen shot '" + (folder / (name + ".png")).string() + "'");
    }

    fs::path root_;
};

TEST_F(VoiceTagEndToEnd, ATagRecordedFromContactsIsDialledByTheVoiceKey) {
    // With the file-as name the phone's Contacts program stores beside the names: the extension shows it.
    const std::string added =
        Tool("contacts add --first Anna --last Berg --file-as 'Berg, Anna' --mobile '0170 1234567'");
    ASSERT_TRUE(Ok(added)) << added;
    const unsigned long anna = std::stoul(added, nullptr, 16);

    ASSERT_TRUE(Ok(Tool("run poutlook")));
    HWND contacts = nullptr;
    ASSERT_TRUE(testing::WaitFor([&] {
        return (contacts = FindWindowW(programs::kContactsClass, programs::kContactsTitle)) != nullptr;
    })) << Tool("windows");
    ASSERT_TRUE(testing::WaitFor([&] { return IsWindowVisible(contacts) != FALSE; }));
    RECT place{};
    GetWindowRect(contacts, &place);
    Shot("1_contacts");

    // Tap-and-hold on the first row; the menu is Open, Edit, Add Voice Tag..., Delete Contact.
    Tap(place.left + 60, place.top + 8, true);
    HWND popup = nullptr;
    ASSERT_TRUE(testing::WaitFor([&] { return (popup = FindWindowW(u"#32768", nullptr)) != nullptr; }, 10))
        << Tool("windows");
    Shot("2_menu");
    RECT menu{};
    GetWindowRect(popup, &menu);
    Tap((menu.left + menu.right) / 2, menu.top + (menu.bottom - menu.top) * 5 / 8);

    HWND dialog = nullptr;
    ASSERT_TRUE(testing::WaitFor(
        [&] {
            dialog = FindWindowW(u"Dialog", u"Voice Speed Dial");
            return dialog != nullptr && GetDlgItem(dialog, NumberDialog::kList) != nullptr &&
                   IsWindowEnabled(GetDlgItem(dialog, NumberDialog::kRecord)) != FALSE;
        },
        15))
        << Tool("windows");
    // The template's placeholder until the dialog has read the contact.
    WCHAR name[64] = {};
    EXPECT_TRUE(testing::WaitFor(
        [&] {
            GetWindowTextW(GetDlgItem(dialog, NumberDialog::kName), name, 64);
            return WString(name) == u"Berg, Anna";
        },
        5));
    EXPECT_EQ(WString(name), u"Berg, Anna");
    const std::string tag = "2:" + std::to_string(anna);  // the mobile number's tag
    EXPECT_EQ(Tags().find(tag), std::string::npos) << Tags();
    Shot("3_number_dialog");

    // Record: the name once, and once more after the second beep.
    ASSERT_TRUE(audio::QueueUtterance(Speech("3_jackson_0.wav")).empty());
    TapOn(GetDlgItem(dialog, NumberDialog::kRecord));
    ASSERT_TRUE(testing::WaitFor([&] { return Beeps() >= 2; }, 15)) << Tool("speaker list");
    ASSERT_TRUE(audio::QueueUtterance(Speech("3_jackson_1.wav")).empty());
    const HWND play = GetDlgItem(dialog, NumberDialog::kPlay);
    ASSERT_TRUE(testing::WaitFor([&] { return IsWindowEnabled(play) != FALSE; }, 20)) << Tool("windows");
    Shot("4_recorded");
    // The tag is in the engine's model file.
    EXPECT_NE(Tags().find(tag), std::string::npos) << Tags();

    // The dialog ends; the Contacts application lets the engine go.
    Tool("key escape");
    ASSERT_TRUE(testing::WaitFor([] { return FindWindowW(u"Dialog", u"Voice Speed Dial") == nullptr; }, 10))
        << Tool("windows");

    // The voice key and the same name.
    const std::size_t played = audio::ListSpeakerFiles().size();
    ASSERT_TRUE(Ok(Tool("key app1")));
    ASSERT_TRUE(testing::WaitFor([] { return FindWindowW(u"Quendar Quillon", nullptr) != nullptr; }, 15))
        << Tool("windows");
    // Its start beep: it listens.
    ASSERT_TRUE(testing::WaitFor([&] { return audio::ListSpeakerFiles().size() > played; }, 15))
        << Tool("speaker list");
    ASSERT_TRUE(audio::QueueUtterance(Speech("3_jackson_7.wav")).empty());
    std::string calls;
    EXPECT_TRUE(testing::WaitFor(
        [&] { return (calls = Tool("phone log")).find("0170 1234567") != std::string::npos; }, 30))
        << calls;
    EXPECT_NE(calls.find("Anna Berg"), std::string::npos) << calls;
    Shot("5_call");
}

}  // namespace
}  // namespace vsd
