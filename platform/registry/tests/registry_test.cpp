/*
 * Checks the registry functions within one process, each test on the fresh device its fixture
 * provides. Tests build a small tree of keys, then run a table of cases through one function and
 * compare the error code, the out-parameters and sometimes the stored state. Out-parameters are
 * often preset to values the call would not produce, so that "left alone" and "written" can be
 * told apart. Several tables run against state built up by their earlier rows, so their order
 * matters. Further tests switch the device root, or look at device settings and unreadable memory.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/tests/registry_fixture.h"

namespace vsd::testing {
namespace {

// The rows share one device and build on each other: the second finds what the first created, so
// they cannot be reordered. Together they show that missing parents are created on the way, that
// lookups ignore case, that a backslash at either end of a path is ignored, and that an empty path
// means the key itself, which already exists.
TEST_F(RegistryTest, CreateTellsWhetherTheKeyIsNew) {
    struct Case {
        HKEY root;
        const char16_t* path;
        DWORD disposition;
    };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", REG_CREATED_NEW_KEY},
        {HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", REG_OPENED_EXISTING_KEY},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\microsoft\\SPEECH", REG_OPENED_EXISTING_KEY},
        {HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech\\Deeper\\Still", REG_CREATED_NEW_KEY},
        {HKEY_CURRENT_USER, u"Software\\Microsoft\\Speech", REG_CREATED_NEW_KEY},  // roots are apart
        {HKEY_CLASSES_ROOT, u"\\CLSID\\{71D2DA40-5BE7-411D-976E-746238451234}", REG_CREATED_NEW_KEY},
        {HKEY_CLASSES_ROOT, u"CLSID\\{71d2da40-5be7-411d-976e-746238451234}\\", REG_OPENED_EXISTING_KEY},
        {HKEY_LOCAL_MACHINE, u"", REG_OPENED_EXISTING_KEY},
    };
    for (const auto& c : cases) {
        // Neither of the two dispositions has this value, so a call that fails to report one is
        // noticed.
        DWORD disposition = 0xDEAD;
        Create(c.root, c.path, &disposition);
        EXPECT_EQ(disposition, c.disposition) << ToUtf8(c.path);
    }
    // The key keeps the case it was created with.
    HKEY software = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"software", &software), ERROR_SUCCESS);
    WCHAR name[32];
    DWORD size = 32;
    // Speech lies one level deeper, so Microsoft is the only subkey here. The later row that
    // spelled it in lower case only opened the key and must not have renamed it.
    ASSERT_EQ(RegEnumKeyExW(software, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Microsoft");
}

TEST_F(RegistryTest, OpenAndCreateRejectBadArguments) {
    Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech");
    // One character more than the 255 a key name may have.
    const std::u16string too_long(256, u'k');
    struct Case {
        const char* what;
        HKEY root;
        const char16_t* path;
        LONG open_error;
    };
    const Case cases[] = {
        {"existing", HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", ERROR_SUCCESS},
        {"other case", HKEY_LOCAL_MACHINE, u"software\\MICROSOFT\\speech", ERROR_SUCCESS},
        {"missing leaf", HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Missing", ERROR_FILE_NOT_FOUND},
        {"missing middle", HKEY_LOCAL_MACHINE, u"Software\\Nobody\\Speech", ERROR_FILE_NOT_FOUND},
        {"other root", HKEY_CURRENT_USER, u"Software\\Microsoft\\Speech", ERROR_FILE_NOT_FOUND},
        {"unknown handle", reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), u"Software", ERROR_INVALID_HANDLE},
        {"name too long", HKEY_LOCAL_MACHINE, too_long.c_str(), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // A made-up non-null handle, so the null check below proves that a failed open clears the
        // output instead of leaving it as it was.
        HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{0x5555});
        EXPECT_EQ(Open(c.root, c.path, &key), c.open_error) << c.what;
        if (c.open_error != ERROR_SUCCESS) {
            EXPECT_EQ(key, nullptr) << c.what;
        }
    }
    // The key exists, so only the missing output pointer can be the reason for the refusal.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, too_long.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, QueryAnswersTypeSizeAndData) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech");
    ASSERT_EQ(SetText(key, u"DialogDisplayTime", u"3000"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"ModelSize", 409600), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, nullptr, u"Halvo Plugin"), ERROR_SUCCESS);
    // Sizes are in bytes and include the terminator: (4 + 1) * 2 = 10.
    const std::vector<BYTE> text = Bytes(u"3000", 10);
    struct Case {
        const char* what;
        const char16_t* name;
        bool with_data;
        DWORD buffer_size;
        LONG error;
        DWORD type;
        DWORD size;  // what the size argument holds afterwards
    };
    // Buffers that are too small still learn the type and the full size needed, so a caller can
    // allocate and retry. The default value holds 12 characters and a terminator, 26 bytes, and is
    // reached by a null name or an empty one. For a missing value the type stays at its preset
    // 0xDEAD while the size is set to 0, even when it came in as 4.
    const Case cases[] = {
        {"size query", u"DialogDisplayTime", false, 0, ERROR_SUCCESS, REG_SZ, 10},
        {"exact buffer", u"DialogDisplayTime", true, 10, ERROR_SUCCESS, REG_SZ, 10},
        {"larger buffer", u"DialogDisplayTime", true, 520, ERROR_SUCCESS, REG_SZ, 10},
        {"one byte short", u"DialogDisplayTime", true, 9, ERROR_MORE_DATA, REG_SZ, 10},
        {"empty buffer", u"DialogDisplayTime", true, 0, ERROR_MORE_DATA, REG_SZ, 10},
        {"other case", u"dialogdisplaytime", true, 10, ERROR_SUCCESS, REG_SZ, 10},
        {"number", u"ModelSize", true, 4, ERROR_SUCCESS, REG_DWORD, 4},
        {"default value", nullptr, false, 0, ERROR_SUCCESS, REG_SZ, 26},
        {"default value by empty name", u"", false, 0, ERROR_SUCCESS, REG_SZ, 26},
        {"missing", u"TrainCount", true, 4, ERROR_FILE_NOT_FOUND, 0xDEAD, 0},
        {"missing, size query", u"TrainCount", false, 4, ERROR_FILE_NOT_FOUND, 0xDEAD, 0},
    };
    for (const auto& c : cases) {
        // One spare byte keeps data() a real pointer when the case's size is 0; a null pointer
        // would turn the "empty buffer" row into a size query. It also gives the short-buffer
        // check below a byte to look at.
        std::vector<BYTE> buffer(c.buffer_size + 1, 0xAB);
        DWORD type = 0xDEAD, size = c.buffer_size;
        EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, c.with_data ? buffer.data() : nullptr, &size),
                  c.error)
            << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        // Only the rows with the text 3000 are compared here; the number's content is checked
        // after the loop.
        if (c.error == ERROR_SUCCESS && c.with_data && c.type == REG_SZ) {
            EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 10), text) << c.what;
        }
        if (c.error == ERROR_MORE_DATA) {
            EXPECT_EQ(buffer[0], 0xAB) << c.what << ": a short buffer is left alone";
        }
    }
    // Data without a size is refused, since the call could not know how much room there is.
    BYTE data[4];
    EXPECT_EQ(RegQueryValueExW(key, u"ModelSize", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    DWORD number = 0, size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, u"ModelSize", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 409600u);
    // One variable for the type and the size: the size is read before the type is written.
    DWORD both = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, u"ModelSize", nullptr, &both, reinterpret_cast<BYTE*>(&number), &both),
              ERROR_SUCCESS);
    // REG_DWORD is itself 4, so this holds whichever of the two was stored last; the success above
    // is what shows that the size went in unharmed.
    EXPECT_EQ(both, 4u);
}

TEST_F(RegistryTest, ValuesOfEveryTypeComeBackAsStored) {
    // Sizes are passed in bytes and count the terminators: Quendar is (7 + 1) * 2 = 16 and the
    // three non-ASCII characters are (3 + 1) * 2 = 8. Nothing is converted or padded, so a
    // REG_DWORD of two bytes comes back as two bytes.
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Types");
    const BYTE binary[] = {0x00, 0xFF, 0x10, 0x00};
    // The compiler adds one more zero to the two written here, giving 4 + 4 + 1 = 9 characters or
    // 18 bytes, which is what sizeof passes on.
    const char16_t multi[] = u"one\0two\0";  // two strings and the closing empty one
    const DWORD short_dword = 7;
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::vector<Case> cases = {
        {u"Text", REG_SZ, Bytes(u"Quendar", 16)},
        {u"Expand", REG_EXPAND_SZ, Bytes(u"%ROOT%\\x", 18)},
        {u"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
        {u"Binary", REG_BINARY, Bytes(binary, sizeof binary)},
        {u"Empty", REG_BINARY, {}},
        {u"Number", REG_DWORD, Bytes(&short_dword, 4)},
        {u"ShortNumber", REG_DWORD, Bytes(&short_dword, 2)},  // kept as given; readers decide
        {u"Unicode", REG_SZ, Bytes(u"\u00C4\u00E9\u4E2D", 8)},
    };
    // All values are written before the first is read, so one that overwrote another would be
    // found out.
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    }
    for (const auto& c : cases) {
        std::vector<BYTE> buffer(64);
        DWORD type = 0, size = 64;
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
        // Cutting the buffer to the reported size lets one comparison check both length and
        // content; for the empty value both sides are empty.
        buffer.resize(size);
        EXPECT_EQ(type, c.type) << ToUtf8(c.name);
        EXPECT_EQ(buffer, c.data) << ToUtf8(c.name);
    }
    // A null pointer is refused when the size claims there are bytes behind it.
    EXPECT_EQ(RegSetValueExW(key, u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

// Setting an existing value under another spelling replaces its type and data only. It keeps the
// name it was first given and its position ahead of Second.
TEST_F(RegistryTest, RewritingAValueKeepsItsNameAndPlace) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Order");
    ASSERT_EQ(SetDword(key, u"ModelFilePath", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"Second", 2), ERROR_SUCCESS);
    // A new type, the same value.
    ASSERT_EQ(SetText(key, u"MODELFILEPATH", u"\\Program Files\\SAPI"), ERROR_SUCCESS);
    WCHAR name[32];
    DWORD name_size = 32, type = 0, size = 0;
    // The data pointer is null, so the call only measures. The name's length of 13 leaves out the
    // terminator, while the data size includes it: (19 + 1) * 2 = 40.
    ASSERT_EQ(RegEnumValueW(key, 0, name, &name_size, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"ModelFilePath");
    EXPECT_EQ(name_size, 13u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 40u);
}

TEST_F(RegistryTest, DeleteValue) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech");
    ASSERT_EQ(SetDword(key, u"ModelFilePath", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"modelfilepath"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"ModelFilePath", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    // Deleting what is already gone is an error, not a silent success.
    EXPECT_EQ(RegDeleteValueW(key, u"ModelFilePath"), ERROR_FILE_NOT_FOUND);
}

// One delete removes the whole branch below the key. Handles that are still open to any part of it
// stay recognisable, answering ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE.
TEST_F(RegistryTest, DeleteKeyTakesItsSubkeysAndValues) {
    const HKEY clsid = Create(HKEY_CLASSES_ROOT, u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}");
    const HKEY inproc = Create(clsid, u"InprocServer32");
    ASSERT_EQ(SetText(inproc, u"ThreadingModel", u"Free"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(clsid, nullptr, u"Ostrel Class"), ERROR_SUCCESS);

    // The path is spelled in lower case to show that deletion ignores case just as opening does.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"clsid\\{7f6a4541-81d6-4991-be0a-4767db3b6bbe}"),
              ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}\\InprocServer32", &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"CLSID", &key), ERROR_SUCCESS) << "the parent stays";
    // Handles to deleted keys see that they are gone.
    EXPECT_EQ(RegQueryValueExW(inproc, u"ThreadingModel", nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    // Neither a write nor a new subkey may go through a handle to a deleted key, or entries would
    // hang below a parent that no longer exists.
    EXPECT_EQ(SetDword(clsid, u"X", 1), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(clsid, u"Again", 0, nullptr, 0, 0, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
    // A new key of the old name starts empty.
    DWORD disposition = 0;
    const HKEY again =
        Create(HKEY_CLASSES_ROOT, u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The old key had a default value; finding none here shows that its data went with it and did
    // not pass to the new key.
    EXPECT_EQ(RegQueryValueExW(again, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    struct Case {
        const char* what;
        HKEY key;
        const char16_t* subkey;
        LONG error;
    };
    // A null subkey is a bad argument, whereas an empty one names the key itself, which is allowed
    // except for a root. The last two rows belong together: the first deletes the key behind the
    // handle, and the second finds it gone.
    const Case cases[] = {
        {"missing", HKEY_LOCAL_MACHINE, u"Software\\Missing", ERROR_FILE_NOT_FOUND},
        {"a root", HKEY_LOCAL_MACHINE, u"", ERROR_ACCESS_DENIED},
        {"no subkey", HKEY_LOCAL_MACHINE, nullptr, ERROR_INVALID_PARAMETER},
        {"itself by an empty subkey", again, u"", ERROR_SUCCESS},
        {"itself once more", again, u"", ERROR_KEY_DELETED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegDeleteKeyW(c.key, c.subkey), c.error) << c.what;
}

// Subkeys are listed by name without regard to case, not in the order of creation. In a plain
// comparison of character codes 40c1 would come after 40C5, because small letters follow capitals;
// here it comes first.
TEST_F(RegistryTest, EnumerationOfSubkeys) {
    const HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Shell\\Keys");
    for (const char16_t* name : {u"40C5", u"40c1", u"Default", u"40C3"})
        Create(parent, name);
    // Taken after the other subkeys and just before 40C4, whose write time may therefore not be
    // earlier. Equal is accepted, since the clock may not have moved on in between.
    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    Create(parent, u"40C4");
    const char* const expected[] = {"40c1", "40C3", "40C4", "40C5", "Default"};
    for (DWORD i = 0; i < std::size(expected); ++i) {
        WCHAR name[16];
        // Goes in as room including the terminator and comes out as the length without it, so it
        // has to be set again for each index.
        DWORD size = 16;
        FILETIME written{};
        ASSERT_EQ(RegEnumKeyExW(parent, i, name, &size, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
        EXPECT_EQ(ToUtf8(name), expected[i]);
        EXPECT_EQ(size, std::strlen(expected[i]));
        if (ToUtf8(name) == "40C4") {
            EXPECT_GE(CompareFileTime(&written, &before), 0);
        }
    }
    WCHAR name[16];
    DWORD size = 16;
    // Five subkeys have the indexes 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExW(parent, 5, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    size = 4;  // "40c1" needs 5 with its terminator
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Exactly the four characters and the terminator, the smallest room that works.
    size = 5;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// Unlike subkeys, values are listed in the order they were first set: AutoRecogLevel comes last
// although it would sort first.
TEST_F(RegistryTest, EnumerationOfValues) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech");
    ASSERT_EQ(SetText(key, u"ModelFilePath", u"\\SAPI"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"TrainCount", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"AutoRecogLevel", 0), ERROR_SUCCESS);
    struct Case {
        DWORD index;
        DWORD name_size;
        DWORD data_size;
        LONG error;
        const char* name;
        DWORD type;
        DWORD size_after;
    };
    // \SAPI takes (5 + 1) * 2 = 12 bytes, so room for 11 fails but still reports 12. TrainCount
    // has 10 characters and needs 11 with its terminator, so a name size of 10 fails as well. Past
    // the last value nothing is reported: the type keeps its preset 0xDEAD and the size its 64.
    const Case cases[] = {
        {0, 32, 64, ERROR_SUCCESS, "ModelFilePath", REG_SZ, 12},
        {1, 32, 64, ERROR_SUCCESS, "TrainCount", REG_DWORD, 4},
        {2, 32, 64, ERROR_SUCCESS, "AutoRecogLevel", REG_DWORD, 4},
        {3, 32, 64, ERROR_NO_MORE_ITEMS, "", 0xDEAD, 64},
        {0, 32, 11, ERROR_MORE_DATA, "", REG_SZ, 12},  // data one byte short
        // The name without room for its terminator: type and size are still told.
        {1, 10, 64, ERROR_MORE_DATA, "", REG_DWORD, 4},
    };
    for (const auto& c : cases) {
        WCHAR name[32] = {};
        BYTE data[64];
        DWORD name_size = c.name_size, type = 0xDEAD, size = c.data_size;
        EXPECT_EQ(RegEnumValueW(key, c.index, name, &name_size, nullptr, &type, data, &size), c.error)
            << c.index;
        // The name is compared only on success; on an error the table makes no promise about the
        // buffer.
        if (c.error == ERROR_SUCCESS) {
            EXPECT_EQ(ToUtf8(name), c.name);
        }
        EXPECT_EQ(type, c.type) << c.index;
        EXPECT_EQ(size, c.size_after) << c.index;
    }
}

TEST_F(RegistryTest, HandlesCloseOnce) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software");
    // The key is closed by hand below, so it is taken off the list to keep TearDown from closing
    // the same handle again.
    opened_.clear();
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "predefined keys are always open";
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // A closed handle is refused here too, while the root above can still be flushed after being
    // closed.
    EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
}

// Changing the device root makes the process leave one registry file and open another. Coming back
// must show the first device's data as it was left, and handles must not carry over between
// devices.
TEST_F(RegistryTest, ValuesOutliveTheConnection) {
    const HKEY phone = Create(HKEY_CURRENT_USER, u"ControlPanel\\Phone");
    ASSERT_EQ(SetDword(phone, u"L", 1), ERROR_SUCCESS);
    TempDevice other;
    SetDeviceRootForProcess(other.root());  // the next call opens the other device's registry
    HKEY key = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"ControlPanel\\Phone", &key), ERROR_FILE_NOT_FOUND);
    Create(HKEY_CURRENT_USER, u"Other\\Keys");  // may get the same key ids as the first device's
    // A key id alone could match a different key in the other file, and the write would land
    // there. The handle therefore has to be tied to its device and be refused.
    EXPECT_EQ(SetDword(phone, u"L", 2), ERROR_INVALID_HANDLE) << "a key of the other device";
    SetDeviceRootForProcess(device_.root());
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"ControlPanel\\Phone", &key), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"L", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    // Still the 1 written at the start, so the refused write of 2 did not reach this device
    // either.
    EXPECT_EQ(value, 1u);
}

// A registry file is created on demand, but only inside a device folder that exists. A missing
// folder gives an error with a readable reason and is not created along the way.
TEST_F(RegistryTest, NoDeviceMeansTheRegistryCannotBeOpened) {
    SetDeviceRootForProcess(device_.root() / "missing");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_CANTOPEN);
    EXPECT_NE(LastRegistryFailure().find("no device"), std::string::npos) << LastRegistryFailure();
    EXPECT_FALSE(std::filesystem::exists(device_.root() / "missing"));
}

TEST_F(RegistryTest, DeviceSettingsHaveDefaultsAndKeepChanges) {
    struct Case {
        const char16_t* name;
        DWORD number;
        const char16_t* text;
    };
    // Each setting is read both as a number and as text. The reading that does not fit its type
    // gives 0 or an empty string, and so does a name that is not known at all.
    const Case defaults[] = {
        {u"OSVersionMajor", 5, u""},       {u"OSVersionMinor", 1, u""},
        {u"PlatformType", 0, u"PocketPC"}, {u"UILanguage", 0x0409, u""},
        {u"ScreenWidth", 240, u""},        {u"ScreenHeight", 320, u""},
        {u"ScreenDpi", 96, u""},           {u"OEMInfo", 0, u"Quendar Virtual Phone"},
        {u"NoSuchSetting", 0, u""},
    };
    const auto check = [&](const char* when) {
        for (const auto& c : defaults) {
            EXPECT_EQ(ReadDeviceNumber(c.name), c.number) << when << ": " << ToUtf8(c.name);
            EXPECT_EQ(ReadDeviceText(c.name), std::u16string(c.text)) << when << ": " << ToUtf8(c.name);
        }
    };
    // Has to run before CreateRegistry, so that the defaults are shown not to depend on anything
    // stored.
    check("before the registry exists");
    ASSERT_EQ(CreateRegistry(), ERROR_SUCCESS);
    check("in a new registry");
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, &key), ERROR_SUCCESS);
    // With no data buffer a size of 0 is fine. PocketPC takes (8 + 1) * 2 = 18 bytes, which shows
    // that the default was written as a real value and not just made up by the reader.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"PlatformType", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 18u) << "stored, with its terminator";

    ASSERT_EQ(SetDword(key, u"UILanguage", 0x0407), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"OEMInfo", u"Orvan X1"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"PlatformType", 3), ERROR_SUCCESS);  // mistyped: the default is used
    // Creating the registry once more must not put the defaults back over the changed settings.
    ASSERT_EQ(CreateRegistry(), ERROR_SUCCESS);
    EXPECT_EQ(ReadDeviceNumber(u"UILanguage"), 0x0407u);
    EXPECT_EQ(ReadDeviceText(u"OEMInfo"), u"Orvan X1");
    EXPECT_EQ(ReadDeviceText(u"PlatformType"), u"PocketPC");
}

// Callers often pass the length of a string without its terminator. When the characters just past
// the given size are zero they are stored as well, so that readers get a terminated string; in all
// other cases the data is kept exactly as given.
TEST_F(RegistryTest, StringsWithoutTheirTerminatorGetItWhenTheCallerHasIt) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Terminators");
    const char16_t multi[] = u"one\0two\0";  // u"one\0two\0\0" in memory
    // Six bytes cover only a, b and c; the x behind them shows that the next character is looked
    // at and not simply taken to be zero.
    const char16_t unterminated[] = {u'a', u'b', u'c', u'x'};
    struct Case {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        std::vector<BYTE> stored;
    };
    // Quendar given as 14 bytes is stored as 16. A list needs two zeros at its end, so 16 bytes
    // gain one more and 14 bytes gain two, both giving 18. Three bytes are not a whole number of
    // characters, and binary data has no terminator, so neither is extended.
    const Case cases[] = {
        {"text without its terminator", REG_SZ, u"Quendar", 14, Bytes(u"Quendar", 16)},
        {"text with it", REG_SZ, u"Quendar", 16, Bytes(u"Quendar", 16)},
        {"expandable text", REG_EXPAND_SZ, u"%x%", 6, Bytes(u"%x%", 8)},
        {"list without its closing empty string", REG_MULTI_SZ, multi, 16, Bytes(multi, 18)},
        {"list without either terminator", REG_MULTI_SZ, multi, 14, Bytes(multi, 18)},
        {"next character is not 0: kept as given", REG_SZ, unterminated, 6, Bytes(unterminated, 6)},
        {"binary data is never completed", REG_BINARY, u"ab", 4, Bytes(u"ab", 4)},
        {"odd size: kept as given", REG_SZ, u"ab", 3, Bytes(u"ab", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RegSetValueExW(key, u"V", 0, c.type, static_cast<const BYTE*>(c.data), c.size),
                  ERROR_SUCCESS);
        // The filler is not zero, so a terminator that is reported but not delivered would show up
        // as 0xAB.
        std::vector<BYTE> data(64, 0xAB);
        DWORD size = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
        data.resize(size);
        EXPECT_EQ(data, c.stored);
    }
}

// A bad data pointer must come back as ERROR_NOACCESS and not crash the process, and the value
// that was there before must survive.
TEST_F(RegistryTest, DataThatCannotBeReadIsRefusedAndNothingIsWritten) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Unreadable");
    ASSERT_EQ(SetDword(key, u"Kept", 5), ERROR_SUCCESS);
    // A readable page followed by one that is not.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    auto* readable = static_cast<BYTE*>(pages);
    // Taking all access from the second page fixes a boundary at readable + page, so the cases can
    // aim at it to the byte.
    ASSERT_EQ(mprotect(readable + page, page, PROT_NONE), 0);
    struct Case {
        const char* what;
        const BYTE* data;
        DWORD size;
    };
    // The low address is not null, so a plain null check would let it through. The last row starts
    // two bytes before the boundary: its first half can be read and its second cannot, so testing
    // only the first byte is not enough.
    const Case cases[] = {
        {"a page that cannot be read", readable + page, 4},
        {"a low address", reinterpret_cast<const BYTE*>(std::uintptr_t{16}), 4},
        {"running into a page that cannot be read", readable + page - 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Aims at the existing value with a different type, so even a partly completed write would
        // show in the type or the number checked at the end.
        EXPECT_EQ(RegSetValueExW(key, u"Kept", 0, REG_BINARY, c.data, c.size),
                  static_cast<LONG>(ERROR_NOACCESS));
    }
    // Ends exactly at the boundary and must succeed: the check may not reach past the given size,
    // and binary data is not searched for a terminator.
    EXPECT_EQ(RegSetValueExW(key, u"Fits", 0, REG_BINARY, readable + page - 2, 2), ERROR_SUCCESS);
    munmap(pages, 2 * page);
    DWORD value = 0, size = sizeof value, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Kept", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 5u);
}

TEST_F(RegistryTest, InfoOfAKeyCountsAndMeasuresWhatItHolds) {
    const HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Measured");
    Create(key, u"Short");
    Create(key, u"AVeryLongSubkeyName");
    Create(key, u"Short\\Deeper");                                   // not a subkey of key itself
    ASSERT_EQ(SetText(key, u"Text", u"0123456789"), ERROR_SUCCESS);  // 22 bytes
    ASSERT_EQ(SetDword(key, u"LongerValueName", 1), ERROR_SUCCESS);
    // Every output starts out poisoned, so one that the call leaves unwritten cannot pass for a
    // result, least of all where 0 is expected.
    const DWORD p = kPoison;
    DWORD subkeys = p, max_subkey = p, max_class = p, values = p, max_value_name = p, max_value = p,
          security = p;
    // Goes in as room for 8 characters and must come out as 0, with the buffer's first character
    // turned from x into a terminator.
    DWORD class_size = 8;
    WCHAR key_class[8] = {u'x'};
    FILETIME written{p, p};
    ASSERT_EQ(RegQueryInfoKeyW(key, key_class, &class_size, nullptr, &subkeys, &max_subkey, &max_class,
                               &values, &max_value_name, &max_value, &security, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    // Name lengths are in characters without the terminator, 19 for AVeryLongSubkeyName and 15 for
    // LongerValueName, while the largest value is in bytes with it: (10 + 1) * 2 = 22.
    EXPECT_EQ(max_subkey, 19u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(max_value_name, 15u);
    EXPECT_EQ(max_value, 22u);
    EXPECT_EQ(class_size, 0u);
    EXPECT_EQ(key_class[0], 0);
    EXPECT_EQ(max_class, 0u);
    EXPECT_EQ(security, 0u);
    EXPECT_NE(written.dwLowDateTime | written.dwHighDateTime, 0u);
    // Together with the line above this shows that the time was really written: it is neither zero
    // nor the poison it started with.
    EXPECT_NE(written.dwHighDateTime, p);
    // Every out-pointer may be left out; an empty key has nothing to count.
    const HKEY empty = Create(key, u"Short\\Deeper");
    // Poisoned again, because the zeros expected next must come from this call.
    values = p;
    subkeys = p;
    EXPECT_EQ(RegQueryInfoKeyW(empty, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
    // The handle is checked even when no output is asked for.
    EXPECT_EQ(RegQueryInfoKeyW(reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace vsd::testing
