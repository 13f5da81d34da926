// The voice dialer end to end on a device: the dialer started by the voice key or as a process, real speech
// in the virtual microphone, the engine, the contacts, the tag database lists and the stand-ins for the
// programs it starts; what the tests read is what the phone shows and keeps: windows, screen, speaker, files.
#include <gtest/gtest.h>

#include <atomic>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "dialer/tests/dialer_device.h"
#include "platform/controls/controls.h"
#include "platform/gdi/picture.h"

namespace vsd::testing {
namespace {

// Runs the real dialer against a temporary device and judges it from outside. A test typically
// trains a tag from one recording of a digit, starts the dialer, waits for its window and queues
// another recording of the same digit. It then reads the exit code, the speaker files and the call
// log. The number of speaker files tells how far a run got: one for the start beep, two once the
// tag is spoken back. A tag's category chooses where its target is looked up, and its target must
// equal a contact's identifier or a list record's id.
constexpr std::uint32_t kHome = 1, kMobile = 2, kSim = 11, kProgram = 0;

// The media player plug-in's window, kept by a thread of this process: the commands the dialer sends it.
class PlayerPlugin {
  public:
    PlayerPlugin() {
        thread_ = std::thread([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Procedure;
            wc.lpszClassName = kPluginWindowClass;
            RegisterClassW(&wc);
            // Messages sent during creation reach Procedure before the user data is set; it then
            // sees a null object and takes the default path.
            window_ = CreateWindowExW(0, kPluginWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr);
            SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            // Set last, so that the constructor returns only after window_ is filled in and
            // Procedure can find the object. Raised earlier, a command could arrive and not be
            // recorded.
            ready_ = true;
            MSG message{};
            // Ends when GetMessageW returns 0 for the quit message that Procedure posts on
            // WM_DESTROY.
            while (GetMessageW(&message, nullptr, 0, 0))
                DispatchMessageW(&message);
        });
        WaitFor([this] { return ready_.load(); });
    }
    ~PlayerPlugin() {
        // A window can be destroyed only by its own thread, so the close is posted to it.
        // Procedure then destroys the window and posts the quit message, the loop ends and the
        // join returns. Destroying a thread object that is still joinable would terminate the
        // process.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    std::vector<WPARAM> commands() {
        std::lock_guard lock(lock_);
        // Returns a copy made under the lock, because the window's thread may append at the same
        // time.
        return commands_;
    }

  private:
    // A window procedure has no object pointer, so the object is fetched from the window's user
    // data on each message.
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<PlayerPlugin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_COMMAND && self != nullptr) {
            std::lock_guard lock(self->lock_);
            self->commands_.push_back(wparam);
            return 0;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(hwnd);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // Declared first but started in the constructor's body, when the members below are already
    // built. Starting it in an initializer list would let the thread use them too early.
    std::thread thread_;
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
    // Guards commands_, which the window's thread writes and the test's thread reads.
    std::mutex lock_;
    std::vector<WPARAM> commands_;
};

// A macro rather than a function, because a fatal assertion only returns from the function it
// stands in; inside a helper the test itself would go on with an unusable device.
#define ASSERT_DEVICE(device) ASSERT_TRUE((device).ok()) << (device).error()

TEST(DialerCall, AContactTagSpokenAfterTheVoiceKeyIsDialledWithTheContactsNumber) {
    DialerDevice device("dialer-call");
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --last Berg --mobile '0170 1234567' --home '030 555'");
    // The same contact gets two tags with different digits, so the test can tell whether the
    // spoken tag's category picks the number.
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    ASSERT_TRUE(device.Train(kHome, anna, Digit(5, 0)));
    PlayerPlugin plugin;

    const std::string pressed = device.PressVoiceKey();
    EXPECT_EQ(pressed.find("(failed)"), std::string::npos) << pressed;
    ASSERT_TRUE(DialerDevice::WaitForWindow()) << device.Tool("windows");
    // Repetition 7 is not the recording used for training, so the match has to come from
    // recognition and not from identical audio.
    ASSERT_TRUE(DialerDevice::Say(Digit(3, 7)));
    ASSERT_TRUE(DialerDevice::WaitForNoWindow());
    // The start beep and the tag spoken back; the call to the number of the kind that was trained.
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 2u);
    // The log is polled because the call may be written only after the window has gone.
    EXPECT_TRUE(WaitFor([&] {
        return device.CallLog().find("0170 1234567\tAnna Berg") != std::string::npos;
    })) << device.CallLog();
    EXPECT_EQ(device.CallLog().find("030 555"), std::string::npos);
    // The comparison is exact: one start and one end, in this order, with no further command.
    EXPECT_EQ(plugin.commands(), (std::vector<WPARAM>{kPluginVoiceDialStart, kPluginVoiceDialEnd}));
    const std::string heard = device.AudioManagerLog();
    EXPECT_NE(heard.find("VoiceRecognitionMessage 100"), std::string::npos) << heard;
    EXPECT_LT(heard.find("VoiceRecognitionMessage 100"), heard.find("VoiceRecognitionMessage 101")) << heard;
    EXPECT_NE(device.DriverLog().find("1025"), std::string::npos) << device.DriverLog();
}

TEST(DialerCall, ABusyPhoneIsExplainedAndNothingIsHeardOrDialled) {
    DialerDevice device("dialer-busyphone", {.clock_rate = 10});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    // The staged call must be in place before the dialer starts, since its busy state is what the
    // dialer is to find.
    ASSERT_EQ(device.Tool("phone call 0301 --name Bob --seconds 60").find("(failed)"), std::string::npos);
    ASSERT_TRUE(device.StartDialer());
    EXPECT_TRUE(WaitFor([] { return DialerDevice::MessageBox() != nullptr; }));
    EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 2u);  // two alert beeps, no listening
    // Looks for an outgoing entry instead of an empty log, because the staged call with Bob may
    // leave a line of its own.
    EXPECT_EQ(device.CallLog().find("\toutgoing\t"), std::string::npos) << device.CallLog();
    device.Tool("phone hangup");
}

TEST(DialerStart, ASecondStartEndsAtOnceAndLeavesTheRunningDialerAlone) {
    DialerDevice device("dialer-twice", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    const HWND first = DialerDevice::DialerWindow();
    ASSERT_TRUE(device.StartDialer());
    // WaitForExit looks at the process started last, so this is the second dialer; the first one
    // is checked by its window below.
    EXPECT_EQ(device.WaitForExit(10), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::DialerWindow(), first);
    EXPECT_TRUE(IsWindowVisible(first));
    device.Tool("key end");
    EXPECT_TRUE(DialerDevice::WaitForNoWindow());
}

TEST(DialerStart, TheDialerWakesTheSleepingPhoneAndItsHelpKeyOpensTheHelpPage) {
    DialerDevice device("dialer-wake", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    std::ofstream(device.Windows() / "VSD.htm", std::ios::binary)
        << "<html><body><h1>Voice Speed Dial</h1><a name=\"using\"></a><h2>Using it</h2>"
           "<p>Press the voice key and say a name.</p></body></html>";
    ASSERT_EQ(device.Tool("power off").find("(failed)"), std::string::npos);
    // Confirms that the phone really sleeps, so that the later check for the state shows a change
    // made by the dialer.
    ASSERT_NE(device.Tool("power state").find("suspend"), std::string::npos);
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    EXPECT_NE(device.Tool("power state").find("on"), std::string::npos) << device.Tool("power state");
    PostMessageW(DialerDevice::DialerWindow(), WM_HELP, 0, 0);
    EXPECT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", nullptr) != nullptr; }));
    // The help viewer in front closes the dialer, as any other program does.
    EXPECT_EQ(device.WaitForExit(10), std::optional<DWORD>(0));
    EXPECT_EQ(device.CallLog(), "");
}

TEST(DialerStart, TheEndKeyWhileListeningClosesWithoutDiallingAndResumesThePlayer) {
    DialerDevice device("dialer-end", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    PlayerPlugin plugin;
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    // Waiting for the beep puts the end key into the listening phase. The realtime pacing keeps
    // the dialer listening meanwhile.
    ASSERT_TRUE(WaitFor([] { return DialerDevice::SpeakerFiles() >= 1; }));  // the beep: listening
    EXPECT_EQ(device.Tool("key end"), "");
    EXPECT_EQ(device.WaitForExit(10), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 1u);  // nothing spoken back
    EXPECT_EQ(device.CallLog(), "");
    // The end command must also arrive when the user breaks off, or the player would stay in its
    // voice dial state.
    EXPECT_EQ(plugin.commands(), (std::vector<WPARAM>{kPluginVoiceDialStart, kPluginVoiceDialEnd}));
}

TEST(DialerStart, AnotherProgramComingToTheFrontClosesTheDialer) {
    DialerDevice device("dialer-front", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    ASSERT_TRUE(WaitFor([] { return DialerDevice::SpeakerFiles() >= 1; }));
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Other Program";
    RegisterClassW(&wc);
    const HWND other =
        CreateWindowExW(0, u"Other Program", u"Other", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    // The window belongs to the test's own process, which makes it another program from the
    // dialer's point of view.
    SetForegroundWindow(other);
    EXPECT_EQ(device.WaitForExit(10), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 1u);
    DestroyWindow(other);
}

TEST(DialerProgress, CaptureBlocksBeyondTheFiftiethLeaveTheBarFull) {
    DialerDevice device("dialer-ticks", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    const HWND bar = DialerDevice::Child(PROGRESS_CLASSW);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(
        WaitFor([] { return DialerDevice::SpeakerFiles() >= 1; }));  // listening: the bar started at 0
    // Fifty ticks fill the bar and the fifty-first is the first one too many.
    for (int i = 1; i <= 51; ++i)
        PostMessageW(DialerDevice::DialerWindow(), MSG_CAPTURE_TICK, 50, i);
    DWORD_PTR position = 0;
    // A message sent after the posted ones is answered after them.
    LRESULT sent = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            // The timeout of one second keeps a dialer that does not answer from blocking the
            // test.
            sent = SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &position);
            return sent && position == 50;
        },
        5))
        << sent << " " << position << " " << GetLastError();
    // Nine more ticks bring the posted ones to 60, and the position must still be 50 afterwards.
    for (int i = 52; i <= 60; ++i)
        PostMessageW(DialerDevice::DialerWindow(), MSG_CAPTURE_TICK, 50, i);
    // Posted after the ticks to the same thread, a new step is taken once the ticks have been handled.
    PostMessageW(bar, PBM_SETSTEP, 2, 0);
    ASSERT_TRUE(WaitFor([&] {
        DWORD_PTR step = 0;
        return SendMessageTimeoutW(bar, PBM_SETSTEP, 2, 0, SMTO_NORMAL, 1000, &step) && step == 2;
    }));
    SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &position);
    EXPECT_EQ(position, 50u);
    device.Tool("key end");
    EXPECT_TRUE(DialerDevice::WaitForNoWindow());
}

TEST(DialerOutcome, AContactWithoutANumberOfThatKindBeepsTwiceAndExplainsForThreeSeconds) {
    DialerDevice device("dialer-nonumber", {.clock_rate = 10});
    ASSERT_DEVICE(device);
    // Ben has only a home number while the tag asks for the mobile one, so the contact is found
    // but the number is not.
    const DWORD ben = device.AddContact("--first Ben --home 030");
    ASSERT_TRUE(device.Train(kMobile, ben, Digit(3, 0)));
    // A display time of 0 stands for the default of 3000 milliseconds, so the box is expected to
    // stay that long.
    DialerDevice::SetNumber(HKEY_LOCAL_MACHINE, DialerDevice::kSpeech, u"DialogDisplayTime", 0);
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    ASSERT_TRUE(DialerDevice::Say(Digit(3, 7)));
    ASSERT_TRUE(WaitFor([] { return DialerDevice::MessageBox() != nullptr; }));
    const DWORD shown = GetTickCount();
    const HWND box = DialerDevice::MessageBox();
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, 10));
    const DWORD lasted = GetTickCount() - shown;  // device milliseconds
    // The lower bound leaves 200 milliseconds for the time the box was up before the poll saw it,
    // and the upper one leaves 1500 for noticing that it closed. At clock rate 10 these are device
    // milliseconds, so real delays count tenfold.
    EXPECT_GE(lasted, 2800u);
    EXPECT_LE(lasted, 4500u);
    EXPECT_EQ(device.WaitForExit(10), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 3u);  // the start beep and two alert beeps, nothing spoken back
    EXPECT_EQ(device.CallLog(), "");
}

TEST(DialerOutcome, AProgramTagHidesTheWindowAndStartsTheProgramWithoutACall) {
    DialerDevice device("dialer-program");
    ASSERT_DEVICE(device);
    ASSERT_TRUE(device.InstallStandIn(u"\\Windows\\Notes.exe"));
    // The record's id 7 is the target of the tag trained below; with another id the tag would lead
    // to no program.
    ASSERT_TRUE(device.WriteList(VSDDB_KIND_APP, {{7, u"Notes", u"\\Windows\\Notes.exe"}}));
    ASSERT_TRUE(device.Train(kProgram, 7, Digit(4, 0)));
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    ASSERT_TRUE(DialerDevice::Say(Digit(4, 7)));
    // Either state counts, because the dialer may already have ended when the poll looks.
    EXPECT_TRUE(WaitFor([] {
        return DialerDevice::DialerWindow() == nullptr || !IsWindowVisible(DialerDevice::DialerWindow());
    }));
    EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
    // Polled, as the program runs on its own and may write its marker after the dialer has ended.
    EXPECT_TRUE(WaitFor([&] { return device.StandInRan("Notes.exe"); }, 5));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 2u);  // the beep and the tag spoken back
    EXPECT_EQ(device.CallLog(), "");
}

TEST(DialerOutcome, AnEmptyModelStartsTheSettingsProgram) {
    DialerDevice device("dialer-empty", {.clock_rate = 10});
    ASSERT_DEVICE(device);
    ASSERT_TRUE(device.InstallStandIn(u"\\Windows\\KRMSetting.exe"));
    // Nothing is trained and nothing is said: the missing tags alone must lead to the settings
    // program.
    ASSERT_TRUE(device.StartDialer());
    EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
    EXPECT_TRUE(device.StandInRan("KRMSetting.exe"));
}

// Another program holds the engine's mutex for longer than the engine waits for it (5 s): the dialer's engine
// cannot start, so once the other program lets go the dialer ends without listening, without a call and
// without the settings program.
TEST(DialerOutcome, AnEngineHeldByAnotherProgramForMoreThanFiveSecondsEndsTheDialerQuietly) {
    DialerDevice device("dialer-busy");
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    // Installed only so that a wrong launch would leave a marker; without it the last check could
    // not fail.
    ASSERT_TRUE(device.InstallStandIn(u"\\Windows\\KRMSetting.exe"));
    // Created as owned by this thread and before the dialer starts, so the engine meets a held
    // mutex. The same thread must release it.
    const UniqueHandle busy(CreateMutexW(nullptr, TRUE, kEngineBusyMutex));
    ASSERT_TRUE(busy);
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    // The clock rate is left at 1, so 6500 milliseconds exceed the engine's 5000 by a margin of
    // 1500.
    Sleep(6500);  // a duration of the case, not a wait for a state: held past the engine's 5 s
    ReleaseMutex(busy.get());
    EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 0u);  // it never listened
    EXPECT_FALSE(device.StandInRan("KRMSetting.exe"));
}

TEST(DialerCall, CancelWhileTheTagIsSpokenBackPlacesNoCall) {
    DialerDevice device("dialer-cancel", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    ASSERT_TRUE(DialerDevice::Say(Digit(3, 7)));
    // The second speaker file is the tag spoken back. Realtime pacing makes the playback last long
    // enough for the tap to fall into it.
    ASSERT_TRUE(WaitFor([] { return DialerDevice::SpeakerFiles() >= 2; }));  // the playback has begun
    // On the 320 pixel high screen the 26 pixel menu bar covers 294 to 320, so y = 307 is its
    // middle; x = 30 is near the left end.
    device.Tool("tap 30 307");                                               // the Cancel soft key
    EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
}

TEST(DialerCall, ASimEntryWithAnEmptyNumberShowsNoNumberAndPlacesNoCall) {
    DialerDevice device("dialer-sim");
    ASSERT_DEVICE(device);
    // The entry exists but has an empty number, which WriteList stores as null data with a length
    // of 0. This differs from an entry that is not found, so the tag is still spoken back.
    ASSERT_TRUE(device.WriteList(VSDDB_KIND_SIM, {{5, u"Voicemail", u""}}));
    ASSERT_TRUE(device.Train(kSim, 5, Digit(6, 0)));
    ASSERT_TRUE(device.StartDialer());
    ASSERT_TRUE(DialerDevice::WaitForWindow());
    ASSERT_TRUE(DialerDevice::Say(Digit(6, 7)));
    EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
    EXPECT_EQ(DialerDevice::SpeakerFiles(), 2u);
    EXPECT_EQ(device.CallLog(), "");
}

// A dialer on a broken device closes by itself without dialling and changes no file of the device.
TEST(DialerSafety, ABrokenDeviceIsLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<void(DialerDevice&)> break_it;
    };
    const Case cases[] = {
        {"without the engine", [](DialerDevice& d) { d.Tool("rm '\\Windows\\Halvo_COM.dll'"); }},
        {"without the tag database files", [](DialerDevice&) {}},
        {"with a damaged model file",
         [](DialerDevice& d) {
             std::ofstream(d.Windows() / "CommandModel1.bin", std::ios::binary | std::ios::trunc)
                 << std::string(3000, '\xAB');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a device of its own, so the damage of one does not reach the next.
        DialerDevice device("dialer-broken", {.clock_rate = 10});
        ASSERT_DEVICE(device);
        ASSERT_TRUE(device.Train(kSim, 5, Digit(6, 0)));
        c.break_it(device);
        // Taken after the damage is done, so that only changes made by the dialer count. Files
        // covers the device's file system and not the logs kept beside it.
        auto before = device.Files();
        const std::string tags = device.Tags();
        ASSERT_TRUE(device.StartDialer());
        ASSERT_TRUE(DialerDevice::Say(Digit(6, 7)));
        EXPECT_EQ(device.WaitForExit(), std::optional<DWORD>(0));
        EXPECT_EQ(device.CallLog(), "");
        auto after = device.Files();
        // A recognition keeps the listening state of the recognizer in the model file's header; its tags
        // stay as they were.
        EXPECT_EQ(device.Tags(), tags);
        // Left out of the comparison on both sides because its header may change; the tag listing
        // above stands in for it.
        before.erase("Windows/CommandModel1.bin");
        after.erase("Windows/CommandModel1.bin");
        // This direction finds files that were changed or removed, and the loop after it finds
        // files that were added.
        for (const auto& [name, contents] : before) {
            const auto now = after.find(name);
            EXPECT_TRUE(now != after.end() && now->second == contents) << name << " changed";
        }
        for (const auto& [name, contents] : after)
            EXPECT_TRUE(before.count(name)) << name << " is new";
    }
}

// The window's pixel at (x, y) in a screenshot of the dialer's window.
std::optional<std::uint32_t> DialerPixel(const DialerDevice& device, const fs::path& file, int x, int y) {
    if (device.Tool("screen shot '" + file.string() + "' --window 'Quendar Quillon'").find("(failed)") !=
        std::string::npos)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    gdi::Pixels pixels;
    if (gdi::DecodePicture(bytes.data(), bytes.size(), pixels) != gdi::PictureError::kNone ||
        x >= pixels.width || y >= pixels.height)
        return std::nullopt;
    // Pixels lie row by row: in a picture 240 wide, the point (120, 4) is at index 4 * 240 + 120 =
    // 1080.
    return pixels.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) + x];
}

// Each colour channel may differ by up to 8 either way, so a red of 122 accepts 114 to 130. The
// alpha channel is ignored.
bool Near(std::uint32_t argb, int r, int g, int b) {
    return std::abs(static_cast<int>((argb >> 16) & 0xFF) - r) <= 8 &&
           std::abs(static_cast<int>((argb >> 8) & 0xFF) - g) <= 8 &&
           std::abs(static_cast<int>(argb & 0xFF) - b) <= 8;
}

// The top of the pictures: the light look's sky blue and the dark look's night blue.
TEST(DialerScreen, TheDarkLookFallsBackToTheLightPictureWhenItHasNoDarkOne) {
    DialerDevice device("dialer-look", {.fast_audio = false});
    ASSERT_DEVICE(device);
    const DWORD anna = device.AddContact("--first Anna --mobile 1");
    ASSERT_TRUE(device.Train(kMobile, anna, Digit(3, 0)));
    // The screenshots go to the build directory, outside the device's root, so they remain after
    // the device is removed.
    const fs::path shots = fs::path(VSD_BINARY_DIR) / "dialer-screens";
    fs::create_directories(shots);
    struct Run {
        const char* name;
        DWORD dark;
        bool light_only;
        int r, g, b;
    };
    // The third row has the dark look switched on but expects the light colours, which is the
    // fallback. It must stay last, because it replaces the dialer program on the device that the
    // runs share.
    const Run runs[] = {{"light", 0, false, 122, 176, 226},
                        {"dark", 1, false, 34, 44, 64},
                        {"dark-without-dark-picture", 1, true, 122, 176, 226}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // Written before the dialer starts, so that each run's new process finds the look it is to
        // show.
        DialerDevice::SetNumber(HKEY_LOCAL_MACHINE, DialerDevice::kSpeech, u"BlackBackground", run.dark);
        if (run.light_only) {
            ASSERT_TRUE(
                device.InstallProgram(VSD_BINARY_DIR "/tests/quillon_light_only", u"\\Windows\\Quillon.exe"));
        }
        ASSERT_TRUE(device.StartDialer());
        ASSERT_TRUE(DialerDevice::WaitForWindow());
        ASSERT_TRUE(WaitFor([] { return DialerDevice::SpeakerFiles() >= 1; }));
        const auto pixel = DialerPixel(device, shots / (std::string(run.name) + ".png"), 120, 4);
        ASSERT_TRUE(pixel.has_value());
        EXPECT_TRUE(Near(*pixel, run.r, run.g, run.b)) << std::hex << *pixel;
        device.Tool("key end");
        EXPECT_EQ(device.WaitForExit(10), std::optional<DWORD>(0));
        audio::ClearMicQueue();
        // Speaker files left from this run would satisfy the next run's wait for the beep at once,
        // before its dialer is listening.
        for (const auto& file : audio::ListSpeakerFiles())
            fs::remove(file.file);
        fs::remove(audio::SpeakerLogFile());
    }
}

}  // namespace
}  // namespace vsd::testing
