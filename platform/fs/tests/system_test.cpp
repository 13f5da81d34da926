// What the device says about itself, and creating devices.
#include <fstream>

#include "platform/fs/system.h"
#include "platform/fs/tests/fs_fixture.h"
#include "platform/sync/sync.h"

namespace vsd::testing {
namespace {

using SystemTest = FsTest;

TEST_F(SystemTest, VersionOfAFreshDevice) {
    OSVERSIONINFOW info{};
    // The caller states the structure's size, and the call checks it before filling anything in.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_CE);
    // One byte short is enough to be refused.
    info.dwOSVersionInfoSize = sizeof info - 1;
    SetLastError(kPoison);
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(SystemTest, PlatformTypeAndOemText) {
    struct Case {
        UINT action;
        // Size of the buffer in bytes, not characters.
        UINT bytes;
        bool succeeds;
        WString text;
        DWORD error;
    };
    // "PocketPC" has 8 characters, 9 with the terminator, at 2 bytes apiece: 18 bytes fit exactly,
    // while 16 would hold the letters without the terminator and must fail.
    const Case cases[] = {
        {SPI_GETPLATFORMTYPE, 100, true, u"PocketPC", 0},
        {SPI_GETPLATFORMTYPE, 18, true, u"PocketPC", 0},  // exactly the text and its terminator
        {SPI_GETPLATFORMTYPE, 16, false, u"", ERROR_INSUFFICIENT_BUFFER},
        {SPI_GETOEMINFO, 512, true, u"Quendar Virtual Phone", 0},
        {SPI_GETOEMINFO, 0, false, u"", ERROR_INSUFFICIENT_BUFFER},
        {48, 512, false, u"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " into " + std::to_string(c.bytes) + " bytes");
        // 256 characters are 512 bytes, the largest size a row claims.
        WCHAR text[256] = {};
        SetLastError(kPoison);
        EXPECT_EQ(SystemParametersInfoW(c.action, c.bytes, text, 0) != FALSE, c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(WString(text), c.text);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(SystemTest, AnswersComeFromTheDevicesSettings) {
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
    // Values are changed while the process runs, and the calls below must report them at once,
    // without a restart. The default language is read first to show that the answer really
    // changes.
    SetDeviceSetting(u"UILanguage", 0x0404);
    SetDeviceSetting(u"OEMInfo", u"Maker Model 7");
    SetDeviceSetting(u"OSVersionMajor", 4);
    SetDeviceSetting(u"OSVersionMinor", 21);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0404);
    WCHAR text[64];
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof text, text, 0));
    EXPECT_EQ(WString(text), u"Maker Model 7");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwMinorVersion, 21u);
    SetDeviceSetting(u"PlatformType", u"Smartphone");
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof text, text, 0));
    EXPECT_EQ(WString(text), u"Smartphone");
}

TEST_F(SystemTest, SpecialFolders) {
    struct Case {
        int folder;
        WString path;
    };
    const Case cases[] = {
        {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
        {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
        {CSIDL_WINDOWS, u"\\Windows"},
        {CSIDL_PERSONAL, u"\\My Documents"},
        {CSIDL_PROGRAM_FILES, u"\\Program Files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        WCHAR path[MAX_PATH] = {};
        ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.folder, FALSE));
        EXPECT_EQ(WString(path), c.path);
        // The returned path goes straight into another call, which proves that the folder exists
        // and not just that its name is known.
        EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_DIRECTORY) << "a fresh device has it";
    }
    WCHAR path[MAX_PATH];
    SetLastError(kPoison);
    // An unknown folder number fails with an error of its own.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x1234, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // This removes Programs along with its parent, so the call with TRUE as last argument has to
    // make two levels of folders again.
    std::filesystem::remove_all(HostPath("Windows/Start Menu"));
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAMS, TRUE));
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\Start Menu\\Programs"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(DeviceCreation, KeepsWhatIsNotADeviceAndRecreatesOnlyWhenForced) {
    TempDevice host;
    std::string error;
    std::ofstream(host.root() / "precious.txt") << "mine";
    // Force is already given here: it allows replacing a device, not wiping a folder that holds
    // something else.
    EXPECT_FALSE(CreateDevice(host.root(), true, &error)) << "a folder that is not a device";
    EXPECT_NE(error.find("not a device"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(host.root() / "precious.txt"));

    // The device goes into a subfolder, because the host folder itself still holds precious.txt
    // and would be refused.
    const auto root = host.root() / "device";
    ASSERT_TRUE(CreateDevice(root, false, &error)) << error;
    EXPECT_TRUE(std::filesystem::exists(root / "registry.db")) << "with the device's settings";
    for (const char* folder : {"fs/Windows/Start Menu/Programs", "fs/Windows/Help", "fs/Program Files",
                               "fs/My Documents", "fs/Temp", "run", "sim", "phone", "audio"}) {
        EXPECT_TRUE(std::filesystem::is_directory(root / folder)) << folder;
    }
    // A marker file: it must survive the refused creation and be gone after the forced one, which
    // shows that forcing starts from empty folders and does not merge.
    std::ofstream(root / "fs/Temp/old.txt") << "old";
    EXPECT_FALSE(CreateDevice(root, false, &error));
    // The message has to name the option that would let the creation go ahead.
    EXPECT_NE(error.find("--force"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(root / "fs/Temp/old.txt"));
    ASSERT_TRUE(CreateDevice(root, true, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(root / "fs/Temp/old.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "fs/Windows"));
}

TEST(DeviceCreation, AcceptsARootThatHoldsOnlyTheDevicesOwnRunState) {
    TempDevice host;
    const auto root = host.root() / "early";
    SetDeviceRootForProcess(root);
    // Naming the mutex puts state under the root, so CreateDevice meets a folder that already
    // exists and is not yet a device. It must accept it without force, while the mutex is still
    // open.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"made before the device");  // creates ROOT/run
    ASSERT_NE(mutex, nullptr);
    std::string error;
    EXPECT_TRUE(CreateDevice(root, false, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(root / "fs/Windows"));
    CloseHandle(mutex);
    // Clears the process-wide root, so that later tests do not point into this temporary folder.
    SetDeviceRootForProcess({});
}

TEST(DeviceCreation, ProgramsThatNeedADeviceSayHowToMakeOne) {
    TempDevice host;
    SetDeviceRootForProcess(host.root() / "none");
    ::testing::internal::CaptureStderr();
    // Reports by returning false and does not end the process, which is why the message can be
    // read afterwards.
    EXPECT_FALSE(RequireDevice());
    const std::string message = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, including the root it looked at and the line end.
    EXPECT_EQ(message,
              "no device at " + (host.root() / "none").string() + "; create one with `./vsd create`\n");
    SetDeviceRootForProcess({});
}

}  // namespace
}  // namespace vsd::testing
