// The control panel with real applets: Marlet.cpl and a library of three applets in \Windows of a temporary
// device, listed by AppletHost in this process, then the program itself on the device's screen, driven by
// taps and keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/programs/control_panel/applet_host.h"
#include "platform/programs/control_panel/control_panel_window.h"
#include "platform/programs/control_panel/panel_layout.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/reference_picture.h"
#include "platform/testing/temp_device.h"

namespace vsd::programs {
namespace {

namespace fs = std::filesystem;

// The Contacts menu extension's key, without which the suite's applet does not load.
constexpr const WCHAR* kContactMenuSummaryToolsKey =
    u"Software\\Microsoft\\Shell\\Extensions\\ContextMenus\\Contacts\\Summary_Tools\\"
    u"{2C0E9904-F32D-4f53-875F-479F5CA81E18}";

// Keeps the layout's sizes as they are, so the expected numbers can be worked out from the
// constants.
int Unscaled(int v) {
    return v;
}

// Gives each test its own device directory and registry, so the Twins log and the group keys of
// one test do not reach another.
class ControlPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        root_ = testing::MakeTempDevice("ctlpnl", &error);
        ASSERT_FALSE(root_.empty()) << error;
        const fs::path windows = root_ / "fs" / "Windows";
        fs::copy_file(fs::path(VSD_BINARY_DIR) / "lib" / "Marlet.cpl", windows / "Marlet.cpl");
        fs::copy_file(fs::path(VSD_BINARY_DIR) / "tests" / "Twins.cpl", windows / "Twins.cpl");
        // A file that matches the pattern but cannot be loaded; the expected lists show that it is
        // passed over without stopping the rest.
        std::ofstream(windows / "Broken.cpl") << "not a library";
        CreateKey(u"ControlPanel");
        SetText(u"System\\Device", u"ScreenClock", u"12:00");
    }
    void TearDown() override {
        // The server is stopped before its directory is removed. The error_code overload keeps a
        // failed removal from throwing out of the teardown.
        testing::RunDeviceTool(root_, {"stop-server"});
        SetDeviceRootForProcess({});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void CreateKey(LPCWSTR name) {
        HKEY key = nullptr;
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetText(LPCWSTR key_name, LPCWSTR value, const WString& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the ending zero: "12:00" has 5 characters, so (5 + 1)
        // * 2 = 12.
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    // Reads the log and deletes it, so the next call sees only messages that came afterwards.
    // Gives an empty text when the library has never created its key.
    static WString TwinsLog() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Twins", 0, 0, &key) != ERROR_SUCCESS)
            return {};
        WCHAR text[1024] = {};
        // One character less than the buffer is offered, so the last element stays 0 and ends the
        // text whatever is stored.
        DWORD size = sizeof text - sizeof(WCHAR), type = 0;
        RegQueryValueExW(key, u"Log", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        RegDeleteValueW(key, u"Log");
        RegCloseKey(key);
        return text;
    }
    bool Exists(const char* device_file) const { return fs::exists(root_ / "fs" / device_file); }

    fs::path root_;
};

// The parts of an applet that are the same on every run; the defaulted comparison lets whole lists
// be compared, order included.
struct Listed {
    WString name;
    AppletGroup group;
    int index;
    LONG_PTR data;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> ListOf(const AppletHost& host) {
    std::vector<Listed> listed;
    for (const Applet& applet : host.applets())
        listed.push_back({applet.name, applet.group, applet.index, applet.data});
    return listed;
}

// Loads the same folder twice, before and after the Contacts key exists. The first host lives in
// an inner scope so that its destructor sends the closing messages before the log is read.
TEST_F(ControlPanelTest, ListsEveryAppletThatLoadsWithTheGroupOfItsName) {
    {
        // Without the Contacts menu extension the suite's applet refuses to load.
        AppletHost host;
        host.LoadAll(nullptr);
        // Twins reports three applets but refuses the record of the third, so two remain. Their
        // data is 10 plus the index.
        EXPECT_EQ(ListOf(host), (std::vector<Listed>{{u"Phone", AppletGroup::kConnections, 0, 10},
                                                     {u"Sounds", AppletGroup::kPersonal, 1, 11}}));
        // Index 1 is "Sounds", logged as open1/1: its index, then its data 11 less 10. Index 2
        // equals the list's size and is refused before any library is called.
        EXPECT_TRUE(host.Open(nullptr, 1));
        EXPECT_FALSE(host.Open(nullptr, 2));
    }
    // Each applet is stopped, then the library ends.
    EXPECT_EQ(TwinsLog(), u"init open1/1 stop0 stop1 exit ");
    CreateKey(kContactMenuSummaryToolsKey);
    AppletHost host;
    host.LoadAll(nullptr);
    // The suite's applet now comes first, yet Phone and Sounds keep 0 and 1, because index counts
    // within a library and not within the whole list.
    EXPECT_EQ(ListOf(host), (std::vector<Listed>{{u"Voice Speed Dial", AppletGroup::kPersonal, 0, 100},
                                                 {u"Phone", AppletGroup::kConnections, 0, 10},
                                                 {u"Sounds", AppletGroup::kPersonal, 1, 11}}));
    EXPECT_NE(host.applets()[0].icon, nullptr);
}

// Four Personal applets and one System applet at width 240 give 3 columns from x = 3. Personal
// fills rows at 20 and 92, the System heading starts at 164 and its cell at 184, so the height is
// 256.
TEST(PanelLayout, GroupsInTheirOrderWithRowsOfCells) {
    const PanelLayout layout({AppletGroup::kSystem, AppletGroup::kPersonal, AppletGroup::kPersonal,
                              AppletGroup::kPersonal, AppletGroup::kPersonal},
                             240, Unscaled);
    ASSERT_EQ(layout.headings().size(), 2u);
    EXPECT_EQ(layout.headings()[0].group, AppletGroup::kPersonal);
    EXPECT_EQ(layout.headings()[1].group, AppletGroup::kSystem);
    EXPECT_EQ(layout.headings()[1].band.top, 20 + 2 * 72);
    ASSERT_EQ(layout.cells().size(), 5u);
    struct Case {
        POINT point;
        int applet;
    };
    // The points that give -1 are the empty place beside the fourth Personal cell, the two heading
    // bands, and x = 238, past the last column's edge at 237.
    const Case cases[] = {{{10, 30}, 1},  {{90, 30}, 2},   {{170, 30}, 3}, {{10, 100}, 4}, {{90, 100}, -1},
                          {{10, 10}, -1}, {{10, 170}, -1}, {{10, 190}, 0}, {{238, 30}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(layout.HitTest(c.point), c.applet) << c.point.x << "," << c.point.y;
    EXPECT_EQ(layout.height(), 20 + 2 * 72 + 20 + 72);
}

TEST_F(ControlPanelTest, TheProgramShowsTheAppletsAndOpensOneOnATap) {
    CreateKey(kContactMenuSummaryToolsKey);
    const fs::path windows = root_ / "fs" / "Windows";
    fs::copy_file(fs::path(VSD_BINARY_DIR) / "bin" / "vsd-ctlpnl", windows / "ctlpnl.exe");
    // The probe takes the name of the program that the tapped applet starts; the test then waits
    // for Started.txt as the sign that it ran.
    fs::copy_file(fs::path(VSD_BINARY_DIR) / "tests" / "started_probe", windows / "KRMSetting.exe");
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\ctlpnl.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &process));
    CloseHandle(process.hThread);
    HWND panel = nullptr;
    // Polls for about 10 seconds, since the window appears in another process at a time the test
    // cannot know.
    for (int i = 0; i < 1000 && panel == nullptr; ++i) {
        panel = FindWindowW(kControlPanelClass, kControlPanelTitle);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(panel, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its first paint
    testing::ExpectMatchesReference("platform/programs/control_panel/tests/reference", "control_panel",
                                    testing::ScreenShot(root_));
    // Marlet's cell is the first of "Personal": the middle of its icon.
    RECT place{};
    GetWindowRect(panel, &place);
    // The first cell starts at x = 3, so its middle is 39 + 3 = 42. Its icon spans 24 to 56 below
    // the 20 high heading, so the middle is 40.
    testing::Tap(root_, place.left + PanelLayout::kCellWidth / 2 + 3, place.top + 20 + 20);
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        started = Exists("Started.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started) << "the settings program was not started";
    EXPECT_EQ(testing::RunDeviceTool(root_, {"key", "soft1"}), 0);  // "OK"
    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the program did not end on its OK soft key";
    // A program that did not end is terminated, so that a failed test leaves no process running on
    // the device.
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    // No open entry appears because the tap went to the other library; stop and exit show that
    // closing the window unloaded the applets in order.
    EXPECT_EQ(TwinsLog(), u"init stop0 stop1 exit ");
}

}  // namespace
}  // namespace vsd::programs
