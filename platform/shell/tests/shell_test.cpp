/*
 * Runs the shell functions and CreateProcessW on a test device with a real child program. The
 * child's report, its device path and arguments joined by '|', is read from a file on the device
 * once the process has ended. The tests expect its exit code to be the number of arguments it got.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/tests/fs_fixture.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"

namespace vsd::testing {
namespace {

class ShellTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        // The copy must keep its execute permission, because CreateProcessW refuses a file without
        // it.
        std::filesystem::copy_file(std::string(VSD_BINARY_DIR) + "/tests/shell_test_child",
                                   HostPath("Windows/Child.exe"));
    }

    // Runs the request and returns what the started program reported, with its exit code.
    std::string RunAndReport(SHELLEXECUTEINFO info, DWORD* exit_code) {
        // Without this flag ShellExecuteEx closes the process handle itself, and there would be
        // nothing to wait on.
        info.fMask |= SEE_MASK_NOCLOSEPROCESS;
        // The error number becomes part of the returned text, so a failed start shows its reason
        // in the comparison of the calling test.
        if (!ShellExecuteEx(&info))
            return "<failed " + std::to_string(GetLastError()) + ">";
        // The wait has to come before the report is read, as the child may still be writing it.
        // The limit of 20 seconds turns a hanging child into a failed test.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, exit_code));
        CloseHandle(info.hProcess);
        return ReadDeviceFile(u"\\Temp\\started.txt");
    }

    static SHELLEXECUTEINFO Request(LPCWSTR file, LPCWSTR parameters = nullptr) {
        SHELLEXECUTEINFO info{};
        info.cbSize = 60;
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = u"Open";
        info.lpFile = file;
        info.lpParameters = parameters;
        info.nShow = SW_SHOWNORMAL;
        return info;
    }
};

TEST_F(ShellTest, ProgramsRunInTheDeviceUnderTheirDevicePath) {
    DWORD code = 0;
    // The request differs from the file name in case, yet the child reports the name as stored,
    // since VSD_PROGRAM carries the resolved device path.
    EXPECT_EQ(RunAndReport(Request(u"\\windows\\child.EXE", u"one \"two words\""), &code),
              "\\Windows\\Child.exe|one|two words");
    EXPECT_EQ(code, 2u);
}

TEST_F(ShellTest, ShortcutsStartTheirTargetWithItsArguments) {
    ASSERT_TRUE(
        SHCreateShortcut(u"\\Windows\\Start Menu\\Programs\\Child.lnk", u"\"\\Windows\\Child.exe\" -a"));
    WCHAR target[MAX_PATH];
    ASSERT_TRUE(SHGetShortcutTarget(u"\\Windows\\Start Menu\\Programs\\Child.lnk", target, MAX_PATH));
    EXPECT_EQ(WString(target), u"\"\\Windows\\Child.exe\" -a");
    // The quotes belong to the stored target and count in its length: 18 for the path, 2 for the
    // quotes and 3 for ` -a` make 23.
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\Start Menu\\Programs\\Child.lnk"),
              "23#\"\\Windows\\Child.exe\" -a");
    DWORD code = 0;
    EXPECT_EQ(RunAndReport(Request(u"\\Windows\\Start Menu\\Programs\\Child.lnk", u"-b"), &code),
              "\\Windows\\Child.exe|-a|-b");
}

TEST_F(ShellTest, WhatCannotBeStartedFailsWithAReason) {
    WriteDeviceFile(u"\\My Documents\\notes.txt", "hello");
    WriteDeviceFile(u"\\Windows\\Fake.exe", "not a program");
    WriteDeviceFile(u"\\Windows\\Broken.lnk", "garbage");
    // The target really has 17 characters, so the shortcut parses and it is the path that gets
    // refused.
    WriteDeviceFile(u"\\Windows\\Escape.lnk", "17#\\..\\..\\bin\\sh.exe");
    // The errors come from different stages: notes.txt fails on its ending before any file is
    // opened, Broken.lnk on its missing '#', and Fake.exe only in CreateProcessW, as a file
    // without execute permission.
    struct Case {
        LPCWSTR file;
        DWORD error;
    } cases[] = {
        {u"\\Windows\\Missing.exe", ERROR_FILE_NOT_FOUND},
        {u"\\My Documents\\notes.txt", ERROR_NO_ASSOCIATION},
        {u"\\Windows\\Fake.exe", ERROR_BAD_EXE_FORMAT},
        {u"\\Windows\\Broken.lnk", ERROR_BAD_FORMAT},
        {u"\\Windows\\Escape.lnk", ERROR_BAD_PATHNAME},
        {u"\\..\\Windows\\Child.exe", ERROR_BAD_PATHNAME},
    };
    for (const auto& c : cases) {
        SHELLEXECUTEINFO info = Request(c.file);
        // A known value is put in first, so an error left over from an earlier case can't pass for
        // the expected one.
        SetLastError(kPoison);
        EXPECT_FALSE(ShellExecuteEx(&info)) << ToUtf8(c.file);
        EXPECT_EQ(GetLastError(), c.error) << ToUtf8(c.file);
    }
}

TEST_F(ShellTest, AProcessHandleSignalsWhenTheProgramEnds) {
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\Child.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &process));
    // Waiting on the thread handle collects the child's status, and the process handle then gives
    // the same result because one object is behind both. The later wait with timeout 0 succeeds at
    // once, as the ended state is kept.
    EXPECT_EQ(WaitForSingleObject(process.hThread, 20000), WAIT_OBJECT_0);
    // Preset to a value other than the expected 0, so the check shows that the call filled it in.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace vsd::testing
