// Marlet.cpl as the control panel drives it: loaded from \Windows of a temporary device and asked through
// CPlApplet, with its text file, the engine's text file and the Contacts menu extension's key in each state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"
#include "platform/shell/cpl.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

// The tests share one temporary device and one loaded applet, held in static members, because
// loading is done once for the suite. What a test leaves in the listed files and keys is cleared
// by SetUp before the next one, so each starts with no text file and no registered extension.
class MarletTest : public ::testing::Test {
  protected:
    // The order matters: the device must exist before the applet is copied into it, and the copy
    // must be there before LoadLibraryW looks for it. A failed assertion returns early and leaves
    // applet_ null, which SetUp then reports for each test.
    static void SetUpTestSuite() {
        std::string error;
        root_ = new fs::path(testing::MakeTempDevice("marlet", &error));
        ASSERT_FALSE(root_->empty()) << error;
        fs::copy_file(fs::path(VSD_BINARY_DIR) / "lib" / "Marlet.cpl",
                      *root_ / "fs" / "Windows" / "Marlet.cpl");
        module_.Reset(LoadLibraryW(u"\\Windows\\Marlet.cpl"));
        ASSERT_TRUE(module_);
        applet_ = reinterpret_cast<APPLET_PROC>(GetProcAddress(module_.get(), "CPlApplet"));
        ASSERT_NE(applet_, nullptr);
    }
    // The module is released before its file is deleted with the device. The error code overload
    // keeps a failed removal from throwing.
    static void TearDownTestSuite() {
        module_.Reset();
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete root_;
    }
    // Also called by hand inside tests that need a fresh state midway. Removing a file that is not
    // there is no error for fs::remove, so the list may name files the last test never wrote.
    void SetUp() override {
        ASSERT_NE(applet_, nullptr);
        for (const char* file : {"Windows/Marlet.ini", "Windows/Halvo_COM.ini", "Started.txt",
                                 "Program Files/Quendar/VoiceSpeedDial/Halvo_COM.ini"})
            fs::remove(*root_ / "fs" / file);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ControlPanel");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kContactMenuSummaryToolsKey);
    }

    // A text file of the device as the suite keeps them: UTF-16 with its byte-order mark, CR LF lines.
    static void WriteText(const std::string& device_file, const std::u16string& text) {
        const fs::path path = *root_ / "fs" / device_file;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write("\xFF\xFE", 2);
        for (char16_t c : text) {
            // The low byte goes first, to match the byte-order mark: u'x', 0x0078, is written as
            // 78 00.
            out.put(static_cast<char>(c & 0xFF));
            out.put(static_cast<char>(c >> 8));
        }
    }
    static void CreateKey(LPCWSTR name) {
        RegistryKey key;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, 0, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
    }
    static LONG Call(UINT message, LPARAM parameter1 = 0, LPARAM parameter2 = 0) {
        return applet_(nullptr, message, parameter1, parameter2);
    }
    // The returned record carries an icon handle, so callers wrap it in a UniqueIcon.
    static NEWCPLINFO Inquire() {
        NEWCPLINFO record{};
        EXPECT_EQ(Call(CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&record)), 0);
        return record;
    }

    static inline fs::path* root_ = nullptr;
    static inline UniqueModule module_;
    static inline APPLET_PROC applet_ = nullptr;
};

// The key is opened anew at each CPL_INIT, so the answer follows the registry from 0 to 1 and back
// while the same module stays loaded.
TEST_F(MarletTest, LoadsOnlyWhileTheContactsMenuExtensionIsRegistered) {
    EXPECT_EQ(Call(CPL_INIT), 0);
    CreateKey(kContactMenuSummaryToolsKey);
    EXPECT_EQ(Call(CPL_INIT), 1);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kContactMenuSummaryToolsKey);
    EXPECT_EQ(Call(CPL_INIT), 0);  // unregistered: gone at the control panel's next start
}

// The first CPL_INIT finds no ControlPanel key and must not create one on its own. After the key
// is made, the second CPL_INIT adds the subkey and its value.
TEST_F(MarletTest, RegistersItsGroupWhereTheControlPanelKeyExists) {
    Call(CPL_INIT);
    RegistryKey key;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Marlet", 0, 0, key.Receive()), ERROR_SUCCESS);
    CreateKey(u"ControlPanel");
    Call(CPL_INIT);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Marlet", 0, 0, key.Receive()), ERROR_SUCCESS);
    // Starting from 7 shows that the 0 checked below was really read from the registry.
    DWORD group = 7, type = 0, size = sizeof group;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Group", nullptr, &type, reinterpret_cast<BYTE*>(&group), &size),
              ERROR_SUCCESS);
    key.Reset();
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(group, 0u);
}

TEST_F(MarletTest, AnswersTheCountAndItsIdentifyingNameForAppletZeroOnly) {
    EXPECT_EQ(Call(CPL_GETCOUNT), 1);
    // The old text is longer than "Marlet", so the comparison also proves that the applet writes
    // the closing zero: without it "Marleted" would remain.
    WCHAR name[CPL_IDNAME_CAPACITY] = u"poisoned";
    EXPECT_EQ(Call(CPL_IDNAME, 0, reinterpret_cast<LPARAM>(name)), 0);
    EXPECT_EQ(WString(name), u"Marlet");
    WCHAR other[CPL_IDNAME_CAPACITY] = u"kept";
    EXPECT_EQ(Call(CPL_IDNAME, 1, reinterpret_cast<LPARAM>(other)), 1);
    EXPECT_EQ(WString(other), u"kept");
    NEWCPLINFO record{};
    EXPECT_EQ(Call(CPL_NEWINQUIRE, 1, reinterpret_cast<LPARAM>(&record)), 1);
    // A size still at 0 shows that the refused inquiry left the record alone, since FillRecord
    // would have set it.
    EXPECT_EQ(record.dwSize, 0u);
    EXPECT_EQ(Call(CPL_NEWINQUIRE, 0, 0), 1);
    // These messages have no case of their own in CPlApplet and get its default answer.
    for (UINT message : {CPL_INQUIRE, CPL_SELECT, CPL_STOP, CPL_EXIT, 9u, 1000u})
        EXPECT_EQ(Call(message), 0) << message;
}

// No text file exists after SetUp, so both name fields must hold the built-in name.
TEST_F(MarletTest, TheRecordCarriesTheIconTheDataAndTheName) {
    const NEWCPLINFO record = Inquire();
    const UniqueIcon icon(record.hIcon);  // the host's to destroy
    EXPECT_EQ(record.dwSize, sizeof(NEWCPLINFO));
    EXPECT_EQ(record.dwFlags, 0u);
    EXPECT_EQ(record.dwHelpContext, 0u);
    EXPECT_EQ(record.lData, 100);
    EXPECT_NE(record.hIcon, nullptr);
    EXPECT_EQ(WString(record.szName), u"Voice Speed Dial");
    EXPECT_EQ(WString(record.szInfo), u"Voice Speed Dial");
    EXPECT_EQ(record.szHelpFile[0], 0);
}

// Which file the display name comes from, in each state of the three files.
TEST_F(MarletTest, TheDisplayNameComesFromTheFirstFileThatExists) {
    struct Case {
        const char* what;
        std::u16string marlet_ini;     // empty: absent
        std::u16string program_files;  // the engine's texts below \Program Files
        std::u16string windows;        // the engine's texts in \Windows
        std::u16string name;
    };
    // Two rows show that existence decides and not content. An own file without the name entry
    // gives the built-in name although the engine's text says "Engine", and an empty text below
    // Program Files gives it although the Windows folder offers "Windows". In the language row the
    // 0x09 section must win over the 0x07 section that follows it.
    const Case cases[] = {
        {"no file", u"", u"", u"", u"Voice Speed Dial"},
        {"own file", u"CPL_DisplayName=Sprachwahl\r\nKRMSetting=\\Windows\\KRMSetting.exe\r\n", u"",
         u"[0x09]\r\nVoiceSpeedDial=Engine\r\n", u"Sprachwahl"},
        {"own file without the entry", u"KRMSetting=\\Windows\\KRMSetting.exe\r\n", u"",
         u"[0x09]\r\nVoiceSpeedDial=Engine\r\n", u"Voice Speed Dial"},
        {"the engine's texts in \\Windows", u"", u"", u"[0x09]\r\nVoiceSpeedDial=Dial by Voice\r\n",
         u"Dial by Voice"},
        {"below \\Program Files first", u"", u"[0x09]\r\nVoiceSpeedDial=Program Files\r\n",
         u"[0x09]\r\nVoiceSpeedDial=Windows\r\n", u"Program Files"},
        {"the user's language", u"", u"",
         u"[0x09]\r\nVoiceSpeedDial=English\r\n[0x07]\r\nVoiceSpeedDial=Deutsch\r\n", u"English"},
        {"an empty text", u"", u"[0x09]\r\nVoiceSpeedDial=\r\n", u"[0x09]\r\nVoiceSpeedDial=Windows\r\n",
         u"Voice Speed Dial"},
    };
    for (const Case& c : cases) {
        // The cases run in one test body, so the files of the case before must be cleared here.
        // Otherwise the Marlet.ini of the second case would decide the name in later ones.
        SetUp();
        if (!c.marlet_ini.empty())
            WriteText("Windows/Marlet.ini", c.marlet_ini);
        if (!c.program_files.empty())
            WriteText("Program Files/Quendar/VoiceSpeedDial/Halvo_COM.ini", c.program_files);
        if (!c.windows.empty())
            WriteText("Windows/Halvo_COM.ini", c.windows);
        const NEWCPLINFO record = Inquire();
        const UniqueIcon icon(record.hIcon);  // the host's to destroy
        EXPECT_EQ(WString(record.szName), c.name) << c.what;
    }
}

// The name of 70 characters is longer than both fields, so each keeps its capacity less one for
// the closing zero.
TEST_F(MarletTest, ALongNameIsCutTo31And63Characters) {
    const std::u16string long_name(70, u'x');
    WriteText("Windows/Marlet.ini", u"CPL_DisplayName=" + long_name + u"\r\n");
    const NEWCPLINFO record = Inquire();
    const UniqueIcon icon(record.hIcon);  // the host's to destroy
    EXPECT_EQ(WString(record.szName), long_name.substr(0, 31));
    EXPECT_EQ(WString(record.szInfo), long_name.substr(0, 63));
}

// Goes through three states of the device in turn: nothing to start, a path given by the text
// file, and a program found in the Windows folder. A copy of the probe plays the settings program,
// and the path it writes to Started.txt tells which file was started.
TEST_F(MarletTest, ADoubleClickStartsTheSettingsProgramAndAMissingOneIsNoFailure) {
    const fs::path probe = fs::path(VSD_BINARY_DIR) / "tests" / "started_probe";
    const fs::path installed = *root_ / "fs" / "Windows" / "Settings Probe.exe";
    fs::copy_file(probe, installed, fs::copy_options::overwrite_existing);
    // The probe runs as a program of its own, so its file may appear after the double click has
    // returned; hence the polling. The bytes are UTF-16, so their count is halved to get
    // characters. On a timeout the line stays empty and the comparison fails.
    const auto started = [&] {
        WString line;
        testing::WaitFor([&] {
            std::ifstream in(*root_ / "fs" / "Started.txt", std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            line.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
            return !line.empty();
        });
        return line;
    };
    // Nothing installed: the bare name does not start, and the applet says nothing about it.
    EXPECT_EQ(Call(CPL_DBLCLK, 0, 100), 0);
    // The path the sync service wrote into the applet's text file.
    WriteText("Windows/Marlet.ini",
              u"CPL_DisplayName=Voice Speed Dial\r\nKRMSetting=\\Windows\\Settings Probe.exe\r\n");
    EXPECT_EQ(Call(CPL_DBLCLK, 0, 100), 0);
    // The name contains a space, so this also checks that the path reaches the start whole.
    EXPECT_EQ(started(), u"\\Windows\\Settings Probe.exe");
    // Without the text file: the settings program installed in \Windows.
    SetUp();
    // SetUp has removed Marlet.ini and the earlier Started.txt, so the next line read can't be
    // left over from the first start. The rename gives the probe the name that SettingsProgramPath
    // looks for.
    fs::rename(installed, *root_ / "fs" / "Windows" / "KRMSetting.exe");
    EXPECT_EQ(Call(CPL_DBLCLK, 0, 100), 0);
    EXPECT_EQ(started(), u"\\Windows\\KRMSetting.exe");
    // SetUp doesn't remove this program, so it must go here or a later double click would find it.
    fs::remove(*root_ / "fs" / "Windows" / "KRMSetting.exe");
}

}  // namespace
}  // namespace vsd
