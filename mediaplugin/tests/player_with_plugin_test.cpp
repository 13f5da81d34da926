// The device's media player as a program of a device with the suite's plug-in installed by the device tool:
// music playing is paused by the voice dialer's command 107 to "Ostrel Plugin" and resumed by 108, through
// the player's mapped key and through its controls, and the speaker's log shows it; a player that starts
// again by itself right after the pause is paused again; a plug-in registered while the player runs is
// loaded.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/fs/device_path.h"
#include "platform/fs/modules.h"
#include "platform/media/media_player.h"
#include "platform/media/player_window.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/reference_picture.h"

namespace vsd::media {
namespace {

namespace fs = std::filesystem;

int RunTool(const fs::path& device, const std::string& arguments) {
    const std::string command = "VSD_DEVICE='" + device.string() + "' '" VSD_BINARY_DIR "/bin/vsd-device' " +
                                arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Ten seconds of a stereo chord at 22050 Hz.
void WriteTone(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> samples(22050 * 2 * 10);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / 22050;
        samples[2 * i] = static_cast<short>(6000 * std::sin(2 * M_PI * 440 * t));
        samples[2 * i + 1] = static_cast<short>(6000 * std::sin(2 * M_PI * 660 * t));
    }
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
}

// What the device tool prints.
std::string Output(const fs::path& device, const std::string& arguments) {
    const std::string command = "VSD_DEVICE='" + device.string() + "' '" VSD_BINARY_DIR "/bin/vsd-device' " +
                                arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

using vsd::testing::WaitFor;

// The player's pauses and restarts in the speaker's log, as "paused" and "resumed".
std::vector<std::string> SpeakerEvents() {
    std::vector<std::string> events;
    std::ifstream log(audio::SpeakerLogFile());
    for (std::string line; std::getline(log, line);) {
        if (line.find("\" paused after ") != std::string::npos)
            events.push_back("paused");
        else if (line.find("\" resumed after ") != std::string::npos)
            events.push_back("resumed");
    }
    return events;
}

void SetPlayPauseKey(DWORD key) {
    RegistryKey map;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kButtonMapKey, 0, nullptr, 0, 0, nullptr, map.Receive(), nullptr),
        ERROR_SUCCESS);
    if (key == 0)
        RegDeleteValueW(map.get(), kPlayPauseValue);
    else
        RegSetValueExW(map.get(), kPlayPauseValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&key),
                       sizeof key);
}

class PlayerProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(RunTool(device_.root(), "create"), 0);
        ASSERT_EQ(RunTool(device_.root(), "install"), 0);
        SetDeviceRootForProcess(device_.root());
        WriteTone(device_.root() / "fs" / "My Documents" / "Chord.wav");
    }
    void TearDown() override {
        if (player_) {
            if (HWND window = FindWindowW(kPlayerWindowName, nullptr))
                PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(player_->Reap(), 0);
        }
        SetDeviceRootForProcess({});
    }

    // Starts the installed player, playing the chord (it has played its first bytes when this returns); its
    // window.
    HWND StartPlayer(bool play = true) {
        const std::size_t played_before = audio::ListSpeakerFiles().size();
        std::vector<std::string> arguments;
        if (play)
            arguments.push_back("\\My Documents\\Chord.wav");
        player_ = std::make_unique<testing::ChildProcess>(
            (device_.root() / "fs" / "Windows" / "wmplayer.exe").string(), device_.root(), arguments);
        HWND window = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (window = FindWindowW(kPlayerWindowName, nullptr)) != nullptr; }));
        if (play) {
            EXPECT_TRUE(WaitFor([&] { return audio::ListSpeakerFiles().size() > played_before; }));
        }
        return window;
    }
    static HWND Plugin() {
        HWND plugin = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (plugin = FindWindowW(kPluginWindowClass, nullptr)) != nullptr; }));
        return plugin;
    }
    static void Send(HWND window, WPARAM command) {
        DWORD_PTR result = 0;
        EXPECT_NE(SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_NORMAL, 3000, &result), 0);
    }
    static void ExpectEvents(const std::vector<std::string>& expected) {
        EXPECT_TRUE(WaitFor([&] { return SpeakerEvents() == expected; }))
            << "speaker events: " << ::testing::PrintToString(SpeakerEvents());
    }

    testing::TempDevice device_;
    std::unique_ptr<testing::ChildProcess> player_;
};

TEST_F(PlayerProcessTest, VoiceDialingPausesAndResumesMusicByKeyMapAndByControls) {
    for (const DWORD key : {DWORD{VK_RETURN}, DWORD{0}}) {
        SCOPED_TRACE(key == 0 ? "controls" : "key map");
        std::filesystem::remove(audio::SpeakerLogFile());
        SetPlayPauseKey(key);
        const HWND player = StartPlayer();
        const HWND plugin = Plugin();
        Send(plugin, kPluginVoiceDialStart);
        ExpectEvents({"paused"});
        Send(plugin, kPluginVoiceDialEnd);
        ExpectEvents({"paused", "resumed"});
        PostMessageW(player, WM_CLOSE, 0, 0);
        EXPECT_EQ(player_->Reap(), 0);
        player_.reset();
    }
}

TEST_F(PlayerProcessTest, APlayerThatRestartsRightAfterThePauseIsPausedAgainAndResumedAtTheEnd) {
    const HWND player = StartPlayer();
    const HWND plugin = Plugin();
    Send(plugin, kPluginVoiceDialStart);
    ExpectEvents({"paused"});
    PostMessageW(player, WM_COMMAND, kPlayButton, 0);  // the player starts again by itself
    ExpectEvents({"paused", "resumed", "paused"});
    Send(plugin, kPluginVoiceDialEnd);
    ExpectEvents({"paused", "resumed", "paused", "resumed"});
}

TEST_F(PlayerProcessTest, MusicPausedBeforeVoiceDialingStaysPaused) {
    const HWND player = StartPlayer();
    const HWND plugin = Plugin();
    PostMessageW(player, WM_COMMAND, kPauseButton, 0);
    ExpectEvents({"paused"});
    Send(plugin, kPluginVoiceDialStart);
    Send(plugin, kPluginVoiceDialEnd);  // the plug-in has done what it does to the player when it answers
    EXPECT_EQ(SpeakerEvents(), std::vector<std::string>{"paused"});
}

TEST_F(PlayerProcessTest, APluginRegisteredWhileThePlayerRunsIsLoadedAndCannotRegisterAgain) {
    const UniqueModule library(LoadLibraryW(u"\\Windows\\Ostrel.dll"));
    ASSERT_TRUE(library);
    const auto unregister =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(library.get(), "DllUnregisterServer"));
    const auto register_server =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(library.get(), "DllRegisterServer"));
    ASSERT_EQ(unregister(), S_OK);
    const HWND player = StartPlayer(false);
    // The player loads its plug-ins as its window is made: once it answers, it has.
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(player, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result), 0);
    EXPECT_EQ(FindWindowW(kPluginWindowClass, nullptr), nullptr);
    EXPECT_EQ(register_server(), S_OK);  // the broadcast makes the player load it
    Plugin();
    EXPECT_EQ(register_server(), E_FAIL);  // it is loaded
    EXPECT_EQ(unregister(), S_OK);         // and the player lets go of it
    EXPECT_TRUE(WaitFor([] { return FindWindowW(kPluginWindowClass, nullptr) == nullptr; }));
}

// The player's window as the screen shows it, stopped at the start of its first file, with the plug-in.
TEST_F(PlayerProcessTest, TheStoppedPlayerWithThePluginLooksAsApproved) {
    StartPlayer(false);
    Plugin();
    const fs::path file = device_.root() / "player.png";
    ASSERT_EQ(RunTool(device_.root(),
                      "screen shot '" + file.string() + "' --window '" + ToUtf8(kPlayerWindowName) + "'"),
              0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    gdi::Pixels pixels;
    ASSERT_EQ(gdi::DecodePicture(png.data(), png.size(), pixels), gdi::PictureError::kNone);
    vsd::testing::ExpectMatchesReference("mediaplugin/tests/reference", "player_stopped", pixels);
}

// The whole road with the real voice dialer: music plays, the voice key starts the dialer, which pauses the
// player through the plug-in while it listens and speaks, places the call, and resumes the music at its end.
TEST_F(PlayerProcessTest, TheVoiceDialerPausesTheMusicWhileItListensAndResumesItAfterTheCall) {
    // The tag as the settings program trains it, for a contact of the device.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Services\\BrindleService");  // the lists stay as they are
    {
        RegistryKey speech;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, nullptr, 0, 0,
                                  nullptr, speech.Receive(), nullptr),
                  ERROR_SUCCESS);
        const char16_t windows[] = u"\\Windows";
        RegSetValueExW(speech.get(), u"ModelFilePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(windows),
                       sizeof windows);
    }
    const std::string contact = Output(device_.root(), "contacts add --first Anna --mobile '0170 1234567'");
    const unsigned long anna = std::stoul(contact, nullptr, 16);
    const fs::path padded = device_.root() / "train.wav";
    const std::string speech_dir = VSD_SPEECH_DIR;
    ASSERT_EQ(std::system(("'" VSD_BINARY_DIR "/bin/vtag' pad '" + speech_dir + "/3_jackson_0.wav' '" +
                           padded.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("'" VSD_BINARY_DIR "/bin/vtag' train --model '" +
                           (device_.root() / "fs" / "Windows").string() + "' --id 2:" + std::to_string(anna) +
                           " '" + padded.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);

    StartPlayer();
    Plugin();
    ASSERT_EQ(RunTool(device_.root(), "key app1"), 0);
    ASSERT_TRUE(WaitFor([] { return FindWindowW(u"Quendar Quillon", nullptr) != nullptr; }));
    ExpectEvents({"paused"});  // before the dialer listens
    ASSERT_EQ(audio::QueueUtterance(speech_dir + "/3_jackson_7.wav"), "");
    const fs::path calls = device_.root() / "phone" / "calls.log";
    EXPECT_TRUE(WaitFor([&] {
        std::ifstream log(calls);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        return text.find("0170 1234567\tAnna") != std::string::npos;
    }));
    ExpectEvents({"paused", "resumed"});
}

}  // namespace
}  // namespace vsd::media
