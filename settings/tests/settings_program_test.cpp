// KRMSetting on a device of its own, driven through the device's input (taps and keys through the device
// tool) and read back from the windows and the screen: the contacts page over 0, 1 and 2000 contacts, the
// number dialog of a contact without numbers, context menus asked for from the keyboard, training that fails
// or succeeds, playback, and single instance.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "controls/number_dialog.h"
#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/picture.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/testing/reference_picture.h"
#include "recognizer/model_store.h"
#include "settings/settings_resources.h"
#include "settings/tests/settings_device.h"

namespace {

using vsd::settings::testing::SettingsDevice;

constexpr LPCWSTR kSheetTitle = u"Voice Speed Dial";

const auto FindControl = SettingsDevice::FindControl;

// The first child of `top` of a window class.
HWND FindChildOfClass(HWND top, LPCWSTR window_class) {
    for (HWND child = GetWindow(top, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR name[64] = {};
        GetClassNameW(child, name, 64);
        if (vsd::CompareNoCase(name, window_class) == 0)
            return child;
    }
    return nullptr;
}

const auto TopWindows = SettingsDevice::TopWindows;
const auto MessageBoxText = SettingsDevice::MessageBoxText;

int ItemCount(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::filesystem::path Speech(const std::string& name) {
    return std::filesystem::path(VSD_SPEECH_DIR) / name;
}

void WriteSilence(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::uint32_t samples = 8000, bytes = samples * 2;
    auto word = [&](std::uint32_t v, int size) { out.write(reinterpret_cast<const char*>(&v), size); };
    out << "RIFF";
    word(36 + bytes, 4);
    out << "WAVEfmt ";
    word(16, 4), word(1, 2), word(1, 2), word(8000, 4), word(16000, 4), word(2, 2), word(16, 2);
    out << "data";
    word(bytes, 4);
    out << std::string(bytes, '\0');
}

class SettingsProgram : public ::testing::Test {
  protected:
    // Starts the program and opens the contacts page by its tab.
    void StartOnContactsPage() {
        sheet_ = device_.Start();
        ASSERT_NE(sheet_, nullptr);
        ASSERT_TRUE(SettingsDevice::WaitFor([&] { return FindControl(sheet_, IDC_ADD) != nullptr; }, 500) ||
                    OpenContactsTab());
        list_ = FindControl(sheet_, IDC_CONTACT_LIST);
        ASSERT_NE(list_, nullptr);
    }
    bool OpenContactsTab() {
        // The second tab of the strip along the sheet's bottom.
        const HWND tabs = FindChildOfClass(sheet_, WC_TABCONTROLW);
        RECT rect{};
        GetWindowRect(tabs != nullptr ? tabs : sheet_, &rect);
        device_.Tap(rect.left + 93 * (rect.right - rect.left) / 240, (rect.top + rect.bottom) / 2);
        return SettingsDevice::WaitFor([&] { return FindControl(sheet_, IDC_ADD) != nullptr; });
    }
    // Taps Add and waits for the number dialog.
    HWND OpenNumberDialog() {
        device_.TapOn(FindControl(sheet_, IDC_ADD));
        HWND dialog = nullptr;
        SettingsDevice::WaitFor([&] {
            dialog = FindControl(GetForegroundWindow(), vsd::NumberDialog::kList) != nullptr
                         ? GetForegroundWindow()
                         : nullptr;
            return dialog != nullptr;
        });
        return dialog;
    }

    SettingsDevice device_;
    HWND sheet_ = nullptr;
    HWND list_ = nullptr;
};

class ContactsPageRows : public SettingsProgram, public ::testing::WithParamInterface<int> {};

TEST_P(ContactsPageRows, ShowsEveryContactOrTheEmptyText) {
    const int contacts = GetParam();
    if (contacts > 0)
        device_.ImportContacts(contacts);
    StartOnContactsPage();
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return ItemCount(list_) == contacts; }));
    const HWND empty = GetDlgItem(GetParent(list_), IDC_NO_ITEM);
    EXPECT_EQ(IsWindowVisible(empty) != FALSE, contacts == 0);
    EXPECT_EQ(IsWindowEnabled(FindControl(sheet_, IDC_ADD)) != FALSE, contacts > 0);
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              contacts > 0 ? 0 : -1);
    if (contacts == 0) {
        EXPECT_EQ(vsd::ToUtf8(SettingsDevice::Text(empty)), "Nothing here yet");
        EXPECT_TRUE(SettingsDevice::WaitFor([&] { return device_.ShowsText(empty); })) << "over the list";
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ContactsPageRows, ::testing::Values(0, 1, 2000));

// Contacts read from the tag database ("FEATURE_RUIM" 1): until the sync service has written its contact
// list (here after a start-up delay of 4 s) the page says so over the empty list and offers nothing; then it
// lists them by itself.
TEST_F(SettingsProgram, ContactsFromTheTagDatabaseWaitForTheirList) {
    device_.Tool("contacts add --first Anna --last Berg --mobile 5551");
    device_.Tool("reg set 'HKCU\\ControlPanel\\PhoneExtendFunction\\CDMA' FEATURE_RUIM --dword 1");
    device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' BrindleInitDelay --dword 4000");
    StartOnContactsPage();
    const HWND label = GetDlgItem(GetParent(list_), IDC_NO_ITEM);
    const HWND add = FindControl(sheet_, IDC_ADD);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return IsWindowVisible(label) != FALSE && SettingsDevice::Text(label) == u"Preparing the list...";
    })) << vsd::ToUtf8(SettingsDevice::Text(label));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return device_.ShowsText(label); })) << "over the list";
    EXPECT_EQ(ItemCount(list_), 0);
    EXPECT_FALSE(IsWindowEnabled(add));

    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return ItemCount(list_) == 1; }, 40000))
        << device_.Tool("windows");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return IsWindowEnabled(add) != FALSE; }));
    EXPECT_FALSE(IsWindowVisible(label));
}

TEST_F(SettingsProgram, TheNumberDialogClosesWithOkOnTheTaskBar) {
    device_.Tool("contacts add --first Anna --mobile 5550101");
    StartOnContactsPage();
    const HWND dialog = OpenNumberDialog();
    ASSERT_NE(dialog, nullptr);
    // Done: "ok" at the right end of the task bar, and the dialog's menu bar without soft keys.
    EXPECT_NE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN, 0);
    device_.Tap(240 - 15, 13);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return IsWindow(dialog) == FALSE; }));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == sheet_; }));
    EXPECT_NE(FindControl(sheet_, IDC_ADD), nullptr) << "back on the contacts page";
}

TEST_F(SettingsProgram, AKeyboardMenuNeedsARow) {
    StartOnContactsPage();  // no contacts: nothing is selected
    PostMessageW(list_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list_), static_cast<LPARAM>(0xFFFFFFFF));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(TopWindows(u"#32768", nullptr).empty());
}

TEST_F(SettingsProgram, AKeyboardMenuOpensOverTheMarkedRow) {
    device_.ImportContacts(3);
    StartOnContactsPage();
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return ItemCount(list_) == 3; }));
    PostMessageW(list_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list_), static_cast<LPARAM>(0xFFFFFFFF));
    EXPECT_TRUE(SettingsDevice::WaitFor([] { return !TopWindows(u"#32768", nullptr).empty(); }));
}

TEST_F(SettingsProgram, AContactWithoutNumbersSaysSoAndOffersNothing) {
    device_.Tool("contacts add --company 'Carla GmbH'");
    StartOnContactsPage();
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return ItemCount(list_) == 1; }));
    const HWND dialog = OpenNumberDialog();
    ASSERT_NE(dialog, nullptr);
    const HWND label = GetDlgItem(dialog, vsd::NumberDialog::kNoItem);
    // Visible from the template on, with its placeholder until the dialog has read the contact.
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return IsWindowVisible(label) != FALSE &&
               vsd::ToUtf8(SettingsDevice::Text(label)) == "This contact has no phone number.";
    }));
    EXPECT_EQ(vsd::ToUtf8(SettingsDevice::Text(GetDlgItem(dialog, vsd::NumberDialog::kName))), "Carla GmbH");
    for (int id : {vsd::NumberDialog::kRecord, vsd::NumberDialog::kStop, vsd::NumberDialog::kPlay,
                   vsd::NumberDialog::kDelete})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
    const HWND numbers = GetDlgItem(dialog, vsd::NumberDialog::kList);
    EXPECT_EQ(ItemCount(numbers), 0);
    PostMessageW(numbers, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(numbers), static_cast<LPARAM>(0xFFFFFFFF));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(TopWindows(u"#32768", nullptr).empty());
}

TEST_F(SettingsProgram, SilenceTrainsNothingAndSaysWhy) {
    device_.Tool("contacts add --first Anna --mobile 5550101");
    StartOnContactsPage();
    const HWND dialog = OpenNumberDialog();
    ASSERT_NE(dialog, nullptr);
    WriteSilence(device_.root() / "silence.wav");
    device_.Tool("mic say '" + (device_.root() / "silence.wav").string() + "'");
    device_.TapOn(GetDlgItem(dialog, vsd::NumberDialog::kRecord));
    EXPECT_EQ(MessageBoxText(dialog),
              "I did not hear anything. Please speak the name after the beep.\n\nTip: start speaking right "
              "after the beep, a little louder, with the phone close to your mouth.");
    device_.Tool("key action");
    EXPECT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowEnabled(GetDlgItem(dialog, vsd::NumberDialog::kRecord)) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, vsd::NumberDialog::kPlay)));  // still no tag
}

TEST_F(SettingsProgram, TwoDifferentUtterancesAreRefused) {
    // In real time: the second utterance is spoken once the engine has beeped for it. Both utterances share
    // the recording's 50 capture blocks (4 s), so each starts soon after it is queued.
    device_.Tool("audio config --pacing realtime --set mic.lead_in_ms=200");
    device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' TrainCount --dword 2");
    device_.Tool("contacts add --first Anna --mobile 5550101");
    StartOnContactsPage();
    const HWND dialog = OpenNumberDialog();
    ASSERT_NE(dialog, nullptr);
    device_.Tool("mic say '" + Speech("0_george_0.wav").string() + "'");
    device_.TapOn(GetDlgItem(dialog, vsd::NumberDialog::kRecord));
    const auto beeps = [&] {
        const std::string played = device_.Tool("speaker list");
        int count = 0;
        for (auto at = played.find("PCM 11025 Hz"); at != std::string::npos;
             at = played.find("PCM 11025 Hz", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return beeps() >= 2; }, 10000));
    device_.Tool("mic say '" + Speech("7_jackson_3.wav").string() + "'");
    EXPECT_EQ(MessageBoxText(dialog),
              "The two recordings did not sound the same. Please record the name again.\n\nTip: say the name "
              "the same way both times, just as loud and from the same distance.");
    device_.Tool("key action");
    EXPECT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowEnabled(GetDlgItem(dialog, vsd::NumberDialog::kRecord)) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, vsd::NumberDialog::kPlay)));
}

TEST_F(SettingsProgram, ATrainedTagPlaysBackWithItsProgress) {
    device_.Tool("contacts add --first Anna --mobile 5550101 --work 5550102");
    StartOnContactsPage();
    const HWND dialog = OpenNumberDialog();
    ASSERT_NE(dialog, nullptr);
    device_.Tool("mic say '" + Speech("3_george_5.wav").string() + "'");
    const HWND play = GetDlgItem(dialog, vsd::NumberDialog::kPlay);
    device_.TapOn(GetDlgItem(dialog, vsd::NumberDialog::kRecord));
    const HWND remove = GetDlgItem(dialog, vsd::NumberDialog::kDelete);
    // The buttons are enabled one after the other: wait for both.
    ASSERT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowEnabled(play) != FALSE && IsWindowEnabled(remove) != FALSE; }, 15000));
    const HWND bar = GetDlgItem(dialog, vsd::NumberDialog::kProgress);
    device_.TapOn(play);
    // The bar's range becomes the playback's buffers; at the end the dialog is idle again.
    EXPECT_TRUE(
        SettingsDevice::WaitFor([&] { return SendMessageW(bar, PBM_GETRANGE, FALSE, 0) > 0; }, 15000));
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return IsWindowEnabled(play) != FALSE; }, 15000));
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    EXPECT_NE(device_.Tool("speaker list").find("PCM 8000 Hz"), std::string::npos);

    // Delete asks first; once answered, the number has no tag, in the dialog and in the engine (the dialog
    // opened again reads its tags anew).
    device_.TapOn(remove);
    EXPECT_EQ(MessageBoxText(dialog), "Delete this voice tag?");
    device_.Tool("key action");
    EXPECT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowEnabled(play) == FALSE && IsWindowEnabled(remove) == FALSE; }));
    device_.Tool("key escape");
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == sheet_; }));
    const HWND again = OpenNumberDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SettingsDevice::WaitFor(
        [&] { return IsWindowEnabled(GetDlgItem(again, vsd::NumberDialog::kRecord)) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(again, vsd::NumberDialog::kPlay)));
}

TEST_F(SettingsProgram, ASecondStartBringsTheFirstToTheFront) {
    const vsd::UniqueHandle active(CreateEventW(nullptr, TRUE, FALSE, u"KRMSetting"));
    StartOnContactsPage();
    EXPECT_EQ(WaitForSingleObject(active.get(), 5000), WAIT_OBJECT_0);
    ResetEvent(active.get());
    // Something else comes to the front: a window of this test.
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"OtherProgram";
    RegisterClassW(&window_class);
    const HWND other = CreateWindowExW(0, u"OtherProgram", u"Other", WS_VISIBLE, 0, 26, 240, 268, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == other; }));

    const std::string second = device_.Tool("run KRMSetting");
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return GetForegroundWindow() == sheet_; }));
    EXPECT_EQ(WaitForSingleObject(active.get(), 5000), WAIT_OBJECT_0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(TopWindows(u"Dialog", kSheetTitle).size(), 1u);
    EXPECT_EQ(TopWindows(u"KRMSSetting", nullptr).size(), 1u);
    DestroyWindow(other);
}

// A stand-alone sync service beside the program ("\Windows\Brindle.exe", here a probe that notes its start):
// the program starts it as a program instead of asking the service host for the service.
TEST_F(SettingsProgram, AStandAloneSyncServiceBesideTheProgramIsStarted) {
    const std::filesystem::path started = device_.root() / "fs/Started.txt";
    std::filesystem::copy_file(std::filesystem::path(VSD_BINARY_DIR) / "tests" / "started_probe",
                               device_.root() / "fs/Windows/Brindle.exe");
    // The probe shows no window: the program goes on once its wait for the service is over.
    EXPECT_NE(device_.Start(), nullptr);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return std::filesystem::exists(started); }))
        << device_.Tool("windows");
    std::ifstream in(started, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\\\0W\0i\0n\0d\0o\0w\0s\0\\\0B\0r\0i\0n\0d\0l\0e\0.\0e\0x\0e\0", 40));
}

TEST_F(SettingsProgram, HelpOpensTheViewerOnlyWithAHelpFile) {
    device_.Tool("contacts add --first Anna --mobile 5550101");
    StartOnContactsPage();
    PostMessageW(sheet_, WM_HELP, 0, 0);  // without a help file nothing opens
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(FindWindowW(u"peghelp", nullptr), nullptr);

    const std::filesystem::path page = device_.root() / "VSD.htm";
    std::ofstream(page)
        << "<html><body><a name=\"phone\"></a><h1>Contacts</h1><p>Pick a contact.</p></body></html>";
    device_.Tool("put '" + page.string() + "' '\\Windows\\VSD.htm'");
    PostMessageW(sheet_, WM_HELP, 0, 0);
    EXPECT_NE(SettingsDevice::WaitForWindow(u"peghelp", nullptr), nullptr);
}

TEST_F(SettingsProgram, TheEnablePageGivesTheKeyAwayAndBack) {
    device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' EnableDisablePage --dword 1");
    device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' VSDHotKey --sz 40C1");
    device_.Tool(
        "reg set 'HKLM\\Software\\Microsoft\\Shell\\Keys\\40C1' ResetCmd --sz '\\Windows\\Quillon.exe'");
    sheet_ = device_.Start();
    ASSERT_NE(sheet_, nullptr);
    // Pages: voice tags, contacts, SIM, programs, enable, about.
    PostMessageW(sheet_, PSM_SETCURSEL, 4, 0);
    HWND off = nullptr;
    ASSERT_TRUE(SettingsDevice::WaitFor([&] { return (off = FindControl(sheet_, IDC_DISABLE)) != nullptr; }));
    const HWND on = FindControl(sheet_, IDC_ENABLE);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] { return SendMessageW(on, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    const auto value = [&](const std::string& key, const std::string& name) {
        return device_.Tool("reg query '" + key + "' " + name);
    };
    device_.TapOn(off);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return value("HKLM\\Software\\OEM\\VoiceCommand", "LaunchAPEnable").find("(0)") != std::string::npos;
    }));
    EXPECT_NE(value("HKLM\\Software\\Microsoft\\Shell\\Keys\\40C1", "Flags").find("(9)"), std::string::npos);
    device_.TapOn(on);
    EXPECT_TRUE(SettingsDevice::WaitFor([&] {
        return value("HKLM\\Software\\OEM\\VoiceCommand", "LaunchAPEnable").find("(1)") != std::string::npos;
    }));
    EXPECT_NE(value("HKLM\\Software\\Microsoft\\Shell\\Keys\\40C1", "@").find("Quillon.exe"),
              std::string::npos);
}

// The phone's screens the layouts and the owner-drawn rows are held on: portrait and landscape at 96 and
// 192 dpi.
struct Screen {
    const char* name;
    int width, height, dpi;
};
const auto kScreens =
    ::testing::Values(Screen{"96_portrait", 240, 320, 96}, Screen{"96_landscape", 320, 240, 96},
                      Screen{"192_portrait", 480, 640, 192}, Screen{"192_landscape", 640, 480, 192});
const auto ScreenName = [](const auto& info) { return std::string(info.param.name); };

class OnScreen : public SettingsProgram, public ::testing::WithParamInterface<Screen> {
  protected:
    void SetUp() override {
        const Screen& screen = GetParam();
        device_.Tool("stop-server");  // the screen's size is read when the window server starts
        for (const auto& [name, value] :
             {std::pair{"ScreenWidth", screen.width}, std::pair{"ScreenHeight", screen.height},
              std::pair{"ScreenDpi", screen.dpi}})
            device_.Tool(std::string("reg set 'HKLM\\System\\Device' ") + name + " --dword " +
                         std::to_string(value));
    }
    // The front window titled as the sheet as the screen shows it, once it has been drawn (two shots alike).
    vsd::gdi::Pixels SteadyPicture() {
        vsd::gdi::Pixels picture = device_.ScreenPicture(vsd::ToUtf8(kSheetTitle)), again;
        EXPECT_TRUE(SettingsDevice::WaitFor([&] {
            again = device_.ScreenPicture(vsd::ToUtf8(kSheetTitle));
            const bool same = again.width > 0 && again.argb == picture.argb;
            picture = again;
            return same;
        }));
        return picture;
    }
    void ExpectPicture(const std::string& name) {
        vsd::testing::ExpectMatchesReference("settings/tests/reference", name + "_" + GetParam().name,
                                             SteadyPicture());
    }
};

// The enable page: both labels whole, broken into lines where the page is narrow.
class EnablePageLayout : public OnScreen {};

TEST_P(EnablePageLayout, ShowsBothLabelsWhole) {
    device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' EnableDisablePage --dword 1");
    const HWND sheet = device_.Start();
    ASSERT_NE(sheet, nullptr);
    PostMessageW(sheet, PSM_SETCURSEL, 4, 0);
    HWND on = nullptr;
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        on = FindControl(sheet, IDC_ENABLE);
        return on != nullptr && SendMessageW(on, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }));
    const vsd::gdi::Pixels picture = SteadyPicture();
    // Both buttons inside the page, one below the other.
    RECT page{}, on_rect{}, off_rect{};
    GetWindowRect(GetParent(on), &page);
    GetWindowRect(on, &on_rect);
    GetWindowRect(FindControl(sheet, IDC_DISABLE), &off_rect);
    EXPECT_GE(off_rect.left, page.left);
    EXPECT_LE(off_rect.right, page.right);
    EXPECT_GE(on_rect.top, off_rect.bottom);
    vsd::testing::ExpectMatchesReference("settings/tests/reference",
                                         std::string("enable_page_") + GetParam().name, picture);
}

INSTANTIATE_TEST_SUITE_P(Screens, EnablePageLayout, kScreens, ScreenName);

// The owner-drawn rows of the contacts page (the names, the selected row) and of a contact's number dialog
// (each number's kind icon and label, the tag mark of the number with a tag).
class OwnerDrawnRows : public OnScreen {};

TEST_P(OwnerDrawnRows, ContactsAndTheirNumbers) {
    const auto anna = static_cast<std::uint32_t>(std::stoul(
        device_.Tool("contacts add --first Anna --last Berg --mobile 5551 --work 5552 --home 5553"), nullptr,
        16));
    device_.Tool("contacts add --first Ben --last Call --mobile 5554");
    device_.Tool("mkdir '\\Windows\\Voice'");
    device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' ModelFilePath --sz '\\Windows\\Voice'");
    {
        auto store =
            vsd::ModelStore::Open((device_.root() / "fs/Windows/Voice").string(), vsd::kDefaultModelSize, 1);
        ASSERT_TRUE(store);
        const std::vector<std::uint8_t> recording(20 * vsd::kRecordingFrameBytes, 7);
        ASSERT_EQ(store->StoreTag(store->FindFreeSlot(), vsd::Template{}, recording, 20, 900, {2, anna}), 0);
    }
    sheet_ = device_.Start();
    ASSERT_NE(sheet_, nullptr);
    // With a tag stored the program opens on the voice tag page; the tabs' places differ from screen to
    // screen (the taps on them are tested on the portrait screen), so the contacts page is asked for.
    PostMessageW(sheet_, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        list_ = FindControl(sheet_, IDC_CONTACT_LIST);
        return ItemCount(list_) == 2 && IsWindowEnabled(FindControl(sheet_, IDC_ADD)) != FALSE;
    }));
    ExpectPicture("contact_rows");

    const HWND dialog = OpenNumberDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(SettingsDevice::WaitFor([&] {
        return ItemCount(GetDlgItem(dialog, vsd::NumberDialog::kList)) == 3 &&
               IsWindowEnabled(GetDlgItem(dialog, vsd::NumberDialog::kRecord)) != FALSE;
    }));
    ExpectPicture("number_rows");
}

INSTANTIATE_TEST_SUITE_P(Screens, OwnerDrawnRows, kScreens, ScreenName);

}  // namespace
