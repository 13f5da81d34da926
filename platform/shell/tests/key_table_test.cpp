/*
 * Checks which registry entries count as assigned keys and how an entry's command is split into
 * program and arguments. The first test works on plain strings; the second fills the registry of a
 * temporary device before it loads a table from it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/device.h"
#include "platform/registry/registry.h"
#include "platform/shell/device_shell.h"
#include "platform/testing/temp_device.h"

namespace vsd::testing {
namespace {

TEST(KeyTable, EntryNamesAndCommands) {
    // The last two hexadecimal digits are the key, in either case of letters: `40C1` gives 0xC1.
    EXPECT_EQ(KeyTable::KeyOfEntry(u"40C1"), 0xC1u);
    EXPECT_EQ(KeyTable::KeyOfEntry(u"40c6"), 0xC6u);
    // The names fail for different reasons: empty, no prefix, another prefix, a digit short, a
    // character too many, and a letter that is not hexadecimal.
    for (const char16_t* other : {u"", u"C1", u"41C1", u"40C", u"40C1x", u"40G1"})
        EXPECT_FALSE(KeyTable::KeyOfEntry(other)) << ToUtf8(other);
    // Blanks around program and arguments are dropped, but the two inside `-x  y` stay. An
    // unclosed quote takes the rest of the line as the program.
    const struct {
        const char16_t* command;
        const char16_t* program;
        const char16_t* arguments;
    } cases[] = {
        {u"\\Windows\\Quillon.exe", u"\\Windows\\Quillon.exe", u""},
        {u"\"\\Program Files\\A B.exe\" -x  y ", u"\\Program Files\\A B.exe", u"-x  y"},
        {u"  \\Windows\\A.exe -x", u"\\Windows\\A.exe", u"-x"},
        {u"\"\\Windows\\unclosed.exe", u"\\Windows\\unclosed.exe", u""},
    };
    for (const auto& c : cases) {
        const ProgramCommand command = SplitProgramCommand(c.command);
        EXPECT_EQ(command.program, c.program) << ToUtf8(c.command);
        EXPECT_EQ(command.arguments, c.arguments) << ToUtf8(c.command);
    }
}

TEST(KeyTable, OnlyAssignedKeysAreRead) {
    const std::filesystem::path root = MakeTempDevice("keys");
    ASSERT_FALSE(root.empty());
    // ASSERT_EQ needs a function returning void, which this lambda is; a failure leaves the
    // lambda, not the whole test.
    const auto entry = [](const char16_t* name, const char16_t* command, DWORD flags) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (WString(kShellKeysKey) + u"\\" + name).c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A null command writes no default value at all, which is a different case from an empty
        // one. The size stored is in bytes with the terminator, two for each character.
        if (command)
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                           static_cast<DWORD>((WString(command).size() + 1) * 2));
        RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4);
        RegCloseKey(key);
    };
    entry(u"40C1", u"\\Windows\\Quillon.exe", 0);
    entry(u"40C2", u"\\Windows\\Other.exe", 9);  // switched off
    entry(u"40C3", u"", 0);                      // no command
    entry(u"40C4", nullptr, 0);
    entry(u"Extra", u"\\Windows\\Not a key.exe", 0);
    KeyTable table;
    table.Load();
    // Five entries were written and only 40C1 has a key name, a command and no flag against it.
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.CommandFor(0xC1), WString(u"\\Windows\\Quillon.exe"));
    EXPECT_FALSE(table.CommandFor(0xC2));
    // With an error code, remove_all reports a failed clean-up there instead of throwing out of
    // the test.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    SetDeviceRootForProcess({});
}

}  // namespace
}  // namespace vsd::testing
