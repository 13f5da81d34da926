/*
 * Runs the device's shell, power control and help viewer as real processes on a temporary device
 * and checks them from outside. Tests act through the vsd-device tool and window messages, then
 * observe a report file, a window or a screen shot. As the programs run on their own time, results
 * are polled with WaitFor before they are checked. Screens are compared with stored reference
 * pictures once the expected window or change has appeared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/core/device.h"
#include "platform/fs/system.h"
#include "platform/gdi/picture.h"
#include "platform/registry/registry.h"
#include "platform/shell/device_shell.h"
#include "platform/shell/process.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/reference_picture.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::testing {
namespace {

namespace fs = std::filesystem;

// The helpers are public and static so that captureless lambdas and the free functions further
// down can call them too.
class DevicePrograms : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_FALSE(MakeTempDevice("programs").empty());
        // One child program under two names: its report in \Temp\started.txt begins with the path
        // it was started by, which tells the tests which key assignment was used.
        for (const char* name : {"A.exe", "B.exe"})
            fs::copy_file(std::string(VSD_BINARY_DIR) + "/tests/shell_test_child", Host("Windows") / name);
        // A fixed clock text keeps the time of the run out of the screens compared with reference
        // pictures.
        SetRegistryText(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, u"ScreenClock", u"12:00");
    }
    void TearDown() override {
        // The programs and the server are stopped before their files are deleted, and the process
        // lets go of the root last, since the calls before it still read DeviceRoot().
        Tool("shutdown");
        Tool("stop-server");
        std::error_code ec;
        fs::remove_all(DeviceRoot(), ec);
        SetDeviceRootForProcess({});
    }
    static fs::path Host(const std::string& device_path) { return DeviceRoot() / "fs" / device_path; }
    // The key table's entry for app1, as the settings program's enable page writes it.
    static void AssignFirstKey(const char16_t* command, DWORD flags = 0) {
        // The command goes into the entry's default value (the null name), the flags into a named
        // value beside it.
        const WString entry = WString(kShellKeysKey) + u"\\40C1";
        SetRegistryText(HKEY_LOCAL_MACHINE, entry.c_str(), nullptr, command);
        SetRegistryNumber(HKEY_LOCAL_MACHINE, entry.c_str(), u"Flags", flags);
    }
    static std::string Tool(const std::string& arguments) {
        // The tool is a separate process and learns the device from VSD_DEVICE. The arguments
        // reach the command line as they are, so a caller must quote a path itself.
        return RunCommand("VSD_DEVICE='" + DeviceRoot().string() + "' " VSD_BINARY_DIR "/bin/vsd-device " +
                          arguments);
    }
    static std::string Started() {
        // A file that is missing or not yet written reads as an empty string, which callers take
        // as "nothing started yet".
        std::ifstream in(Host("Temp/started.txt"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Presses app1 and returns what the started program reported ("" when none started).
    static std::string PressFirstKey() {
        // Without removing the old report, the wait would end at once with the result of the
        // previous press. When nothing starts, the wait runs to its limit.
        fs::remove(Host("Temp/started.txt"));
        Tool("key app1");
        WaitFor([] { return !Started().empty(); });
        return Started();
    }
};

TEST_F(DevicePrograms, TheFirstApplicationKeyStartsWhatTheShellsTableAssigns) {
    // The quotes around the path belong to the command line; the report shows the path without
    // them, then "|" and the argument.
    AssignFirstKey(u"\"\\Windows\\A.exe\" one");
    EXPECT_EQ(PressFirstKey(), "\\Windows\\A.exe|one");
    // The shell keeps the table it read until it is told that the table changed.
    AssignFirstKey(u"\\Windows\\B.exe two");
    EXPECT_EQ(PressFirstKey(), "\\Windows\\A.exe|one");
    ASSERT_TRUE(SystemParametersInfoW(SPI_APPBUTTONCHANGE, 0, nullptr, 0));
    // Each attempt presses the key again, so it does not matter if the shell takes up the new
    // table only after the first press.
    EXPECT_TRUE(WaitFor([] { return PressFirstKey() == "\\Windows\\B.exe|two"; }));
    // Switched off (the enable page's Flags 9) and announced by a broadcast: the key starts nothing.
    AssignFirstKey(u"", 9);
    // A posted broadcast returns before the shell has handled it, hence the repeated presses
    // below.
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, WM_WININICHANGE, SPI_APPBUTTONCHANGE, 0));
    EXPECT_TRUE(WaitFor([] {
        fs::remove(Host("Temp/started.txt"));
        // The tool's answer shows positively that the key went to nobody. An absent report alone
        // could also mean a program that is slow to start.
        return Tool("key app1").find("no program's window is in front") != std::string::npos;
    }));
    EXPECT_EQ(Started(), "");
}

TEST_F(DevicePrograms, PowerStatesAndAKeyThatWakesTheDevice) {
    WCHAR name[16];
    DWORD flags = 0;
    ASSERT_EQ(GetSystemPowerState(name, 16, &flags), ERROR_SUCCESS);
    EXPECT_EQ(WString(name), u"on");
    EXPECT_EQ(flags, POWER_STATE_ON);
    // The rows run in order on one device. A refused request must leave the state as it was, so
    // the last two still expect the "useridle" set by the third. A state is chosen by name, or by
    // flags when the name is null.
    const struct {
        const char16_t* name;
        DWORD flags;
        DWORD result;
        const char16_t* state;
        DWORD state_flags;
    } cases[] = {
        {u"Suspend", 0, ERROR_SUCCESS, u"suspend", POWER_STATE_SUSPEND},
        {nullptr, POWER_STATE_ON, ERROR_SUCCESS, u"on", POWER_STATE_ON},
        {nullptr, POWER_STATE_USERIDLE, ERROR_SUCCESS, u"useridle", POWER_STATE_USERIDLE},
        {u"warp", POWER_STATE_ON, ERROR_INVALID_PARAMETER, u"useridle", POWER_STATE_USERIDLE},
        {nullptr, 0x00800000, ERROR_INVALID_PARAMETER, u"useridle", POWER_STATE_USERIDLE},  // reset
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetSystemPowerState(c.name, c.flags, POWER_FORCE), c.result);
        // Room for three characters is two and the terminator: "suspend" comes back as "su" and
        // "on" fits whole. The cut is not an error, and the flags still identify the state.
        ASSERT_EQ(GetSystemPowerState(name, 3, &flags), ERROR_SUCCESS);
        EXPECT_EQ(WString(name), WString(c.state).substr(0, 2));  // cut to the buffer
        EXPECT_EQ(flags, c.state_flags);
    }
    const auto dark = [] {
        // An empty shot must not pass as dark, and all_of is true for an empty range, hence the
        // first test. The mask drops alpha, so opaque black counts as black.
        const gdi::Pixels screen = ScreenShot(DeviceRoot());
        return !screen.argb.empty() && std::all_of(screen.argb.begin(), screen.argb.end(),
                                                   [](std::uint32_t p) { return (p & 0xFFFFFF) == 0; });
    };
    EXPECT_TRUE(dark());  // still "useridle"
    // The tool prints the state's name and its flags. These calls also show that the power state
    // belongs to the device and not to one process.
    EXPECT_EQ(Tool("power on"), "on (0x00010000)\n");
    EXPECT_FALSE(dark());
    EXPECT_EQ(Tool("power off"), "suspend (0x00200000)\n");
    EXPECT_EQ(Tool("power state"), "suspend (0x00200000)\n");
    EXPECT_TRUE(dark());  // the display is off
    // The device is suspended here, so one press has to do both: wake it and start the assigned
    // program.
    AssignFirstKey(u"\\Windows\\A.exe");
    EXPECT_EQ(PressFirstKey(), "\\Windows\\A.exe");
    EXPECT_EQ(Tool("power state"), "on (0x00010000)\n");
    EXPECT_FALSE(dark());
}

// Covers what the viewer must cope with: a script and a comment that must not show, entities, a
// list, and both kinds of anchor, an <a name> before a heading and an id on the heading itself.
constexpr char kHelpPage[] =
    "<html><head><title>Voice Speed Dial</title><script>document.write('never shown')</script></head><body>"
    "<h3>Voice Speed Dial</h3><p>Say a name to call a contact.</p>"
    "<a name=\"using\"></a><h4>Dial by voice</h4>"
    "<p>Press the voice dial button, wait for the beep and say the name &ndash; the phone plays the tag back "
    "and dials.</p><ul><li>Speak clearly.</li><li>Hold the phone &lt;30&nbsp;cm&gt; away.</li></ul>"
    "<h4 id=\"program\">Programs</h4><p>A tag for a program starts it.</p><!-- not this --></body></html>";

// Returns the PNG's bytes. The old file is removed first, so a failed shot gives an empty string,
// not the previous picture.
std::string ShotOf(const std::string& name) {
    const fs::path file = DeviceRoot() / (name + ".png");
    fs::remove(file);
    DevicePrograms::Tool("screen shot '" + file.string() + "'");
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

gdi::Pixels Decoded(const std::string& png) {
    gdi::Pixels pixels;
    // A non-fatal check: undecodable data is recorded as a failure and the pixels go on to the
    // caller as they are.
    EXPECT_EQ(gdi::DecodePicture(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), pixels),
              gdi::PictureError::kNone);
    return pixels;
}

void ExpectScreen(const std::string& name, const std::string& png) {
    ExpectMatchesReference("platform/device/tests/reference", name, Decoded(png));
}

// The screen once it has changed from `before` and stays the same between two looks.
std::string SettledShotAfter(const std::string& before) {
    // Two equal shots in a row mean that drawing has finished. If the screen never settles, the
    // last shot is returned and the caller's comparison decides.
    std::string shot;
    WaitFor([&] {
        shot = ShotOf("settled");
        return shot != before && ShotOf("settled") == shot;
    });
    return shot;
}

DWORD StartHelp(const char16_t* command_line) {
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(u"peghelp.exe", command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &process))
        return GetLastError();
    // Closing the handles does not end the viewer; the tests follow it by its window from here on.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ERROR_SUCCESS;
}

TEST_F(DevicePrograms, TheHelpViewerShowsTheSectionOfTheAnchor) {
    { std::ofstream(Host("Windows/VSD.htm")) << kHelpPage; }
    ASSERT_EQ(StartHelp(u"\\Windows\\VSD.htm#using"), ERROR_SUCCESS);
    // The window takes its caption from the page's title, so finding it also shows that the page
    // was read.
    ASSERT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", u"Voice Speed Dial") != nullptr; }));
    HWND viewer = FindWindowW(u"peghelp", nullptr);
    std::string using_shot;
    // The window can exist before it is in front. The shot is taken only once it is, because the
    // left side of && is tested first.
    ASSERT_TRUE(
        WaitFor([&] { return GetForegroundWindow() == viewer && !(using_shot = ShotOf("using")).empty(); }));
    ExpectScreen("help_using", using_shot);

    // A second start shows its topic in the same window.
    ASSERT_EQ(StartHelp(u"\\Windows\\VSD.htm#program"), ERROR_SUCCESS);
    std::string program_shot;
    // The old topic stays on screen until the viewer redraws, so the wait is for a shot whose
    // bytes differ from the first.
    EXPECT_TRUE(WaitFor([&] { return (program_shot = ShotOf("program")) != using_shot; }));
    ExpectScreen("help_program", program_shot);
    // The same window handle proves that the second start handed its topic over and opened no
    // window of its own.
    EXPECT_EQ(FindWindowW(u"peghelp", nullptr), viewer);

    // Back closes it; a page that is not there says so.
    Tool("key back");
    EXPECT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", nullptr) == nullptr; }));
    // Starting still succeeds, as the missing page is found only by the viewer, which then uses
    // the caption "Help" because there is no title to take.
    ASSERT_EQ(StartHelp(u"\\Windows\\Missing.htm#using"), ERROR_SUCCESS);
    ASSERT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", u"Help") != nullptr; }));
    std::string missing_shot;
    ASSERT_TRUE(WaitFor([&] { return !(missing_shot = ShotOf("missing")).empty(); }));
    ExpectScreen("help_missing", missing_shot);
    Tool("key escape");
    EXPECT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", nullptr) == nullptr; }));
}

TEST_F(DevicePrograms, ALongSectionScrollsWithTheDpad) {
    // Twenty paragraphs are more than one screen holds, so there is something to scroll. No anchor
    // is given below, so the view begins at the top.
    std::string page = "<title>Long help</title><h3>Twenty steps</h3>";
    for (int i = 1; i <= 20; ++i)
        page += "<p>Step " + std::to_string(i) + ": say the name after the beep.</p>";
    { std::ofstream(Host("Windows/Long.htm")) << page; }
    ASSERT_EQ(StartHelp(u"\\Windows\\Long.htm"), ERROR_SUCCESS);
    ASSERT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", u"Long help") != nullptr; }));
    HWND viewer = FindWindowW(u"peghelp", nullptr);
    std::string top;
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == viewer && !(top = ShotOf("top")).empty(); }));
    Tool("key down down down");
    // Three key presses can be drawn one after another; waiting for a settled screen avoids
    // comparing a half-scrolled one.
    const std::string scrolled = SettledShotAfter(top);
    ExpectScreen("help_scrolled", scrolled);
    // Pages past the end stop at the last line.
    Tool("key right right right right right right");
    // Six page steps are more than this text has, so the reference shows the stop at the end and
    // not a count of pages.
    ExpectScreen("help_bottom", SettledShotAfter(scrolled));
    Tool("key escape");
    EXPECT_TRUE(WaitFor([] { return FindWindowW(u"peghelp", nullptr) == nullptr; }));
}

}  // namespace
}  // namespace vsd::testing
