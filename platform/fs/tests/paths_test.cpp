// Device paths: separators, letter case, the MAX_PATH limit and paths that try to leave the device.
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/fs/device_path.h"
#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

// Checks how device paths are resolved onto the host's file system, through the public file calls
// and through ResolveDevicePath and HostToDevicePath directly. Tables of cases give a path or an
// operation with the expected outcome, and a loop poisons the last error before it runs a row. The
// fixture's Note.TXT is the file that the rows spell in different ways. Link tests plant symbolic
// links from the host side and then confirm that nothing beyond the device was touched. The last
// test runs without the fixture, on a device root that does not exist.
struct PathCase {
    const char* what;
    WString path;
    DWORD attributes;  // INVALID_FILE_ATTRIBUTES when the call fails
    DWORD error;       // checked when the call fails
};

class PathsTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        WriteDeviceFile(u"\\Temp\\Note.TXT", "note");
    }
};

TEST_F(PathsTest, ResolvesAsThePhoneDoes) {
    // MAX_PATH is 260 with the terminator. "\Temp\" takes 6, so 253 letters follow and the path
    // has 259 characters. The name stays under 255, so the extra letter below breaks the path
    // limit and not the name limit.
    const WString longest_fitting = u"\\Temp\\" + WString(MAX_PATH - 1 - 6, u'x');  // 259 characters
    const WString one_too_long = longest_fitting + u"x";
    // A missing last part gives ERROR_FILE_NOT_FOUND, a missing or unusable folder before it
    // ERROR_PATH_NOT_FOUND. Dot parts are refused, not resolved, even where the result would stay
    // inside the device. Names are also limited in host bytes: a CJK character here takes 3 in
    // UTF-8, so 85 make 255 and are merely absent, while 86 make 258 and are too long.
    const PathCase cases[] = {
        {"exact case", u"\\Temp\\Note.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"other case", u"\\TEMP\\note.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"forward slashes", u"/temp/NOTE.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"repeated separators", u"\\\\Temp\\\\\\Note.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"no leading separator", u"Temp\\Note.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
        {"root", u"\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"nested folder in other case", u"\\windows\\START MENU\\programs", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"folder with trailing separator", u"\\Windows\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"missing file", u"\\Temp\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing folder", u"\\Missing\\Note.TXT", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"file used as folder", u"\\Temp\\Note.TXT\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"dot dot inside", u"\\Temp\\..\\Temp\\Note.TXT", INVALID_FILE_ATTRIBUTES, ERROR_BAD_PATHNAME},
        {"dot dot above root", u"\\..\\etc\\passwd", INVALID_FILE_ATTRIBUTES, ERROR_BAD_PATHNAME},
        {"dot", u"\\Temp\\.\\Note.TXT", INVALID_FILE_ATTRIBUTES, ERROR_BAD_PATHNAME},
        {"empty", u"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"wildcard", u"\\Temp\\N*.TXT", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"colon", u"\\Temp\\a:b", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"control character", u"\\Temp\\a\tb", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"259 characters: fits, absent", longest_fitting, INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"260 characters", one_too_long, INVALID_FILE_ATTRIBUTES, ERROR_FILENAME_EXCED_RANGE},
        {"name of 256 characters", u"\\" + WString(256, u'n'), INVALID_FILE_ATTRIBUTES,
         ERROR_FILENAME_EXCED_RANGE},
        {"name of 86 CJK characters (258 host bytes)", u"\\" + WString(86, u'\u4E2D'),
         INVALID_FILE_ATTRIBUTES, ERROR_FILENAME_EXCED_RANGE},
        {"name of 85 CJK characters (255 host bytes)", u"\\" + WString(85, u'\u4E2D'),
         INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        const DWORD attributes = GetFileAttributesW(c.path.c_str());
        EXPECT_EQ(attributes, c.attributes);
        // The last error is compared for failing rows alone; the table makes no claim about it
        // after a success.
        if (c.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(PathsTest, NamesKeepTheLetterCaseTheyWereCreatedWith) {
    WriteDeviceFile(u"\\Temp\\MixedCase.Txt", "first");
    WriteDeviceFile(u"\\TEMP\\mixedcase.TXT", "second");  // the same file, replaced
    EXPECT_TRUE(std::filesystem::exists(HostPath("Temp/MixedCase.Txt")));
    // On a host that tells letter case apart, a second file would show up here if the write had
    // not found the first one.
    EXPECT_FALSE(std::filesystem::exists(HostPath("Temp/mixedcase.TXT")));
    EXPECT_EQ(ReadDeviceFile(u"\\temp\\MIXEDCASE.txt"), "second");
    // Folders that exist come back in their stored spelling; the missing last part keeps the
    // caller's.
    const auto resolved = ResolveDevicePath(u"\\windows\\start menu\\PROGRAMS\\New.lnk");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->device_path, u"\\Windows\\Start Menu\\Programs\\New.lnk");
    EXPECT_FALSE(resolved->exists);
}

TEST_F(PathsTest, LinksAreNeverFollowed) {
    // Used simply as a temporary host folder that is removed from the device under test.
    TempDevice outside;  // any host folder beyond the device
    std::ofstream(outside.root() / "secret.txt") << "secret";
    std::filesystem::create_directory_symlink(outside.root(), HostPath("Temp/out"));
    std::filesystem::create_symlink(outside.root() / "secret.txt", HostPath("Temp/link.txt"));
    // The target is absent, so a host open that followed the link while creating would make the
    // file outside.
    std::filesystem::create_symlink(outside.root() / "absent.txt", HostPath("Temp/dangling.txt"));

    struct LinkCase {
        const char* what;
        // Returns true when the operation went through, which for these rows means a link was
        // followed or changed.
        std::function<bool()> call;
    };
    const LinkCase cases[] = {
        {"attributes through a folder link",
         [] { return GetFileAttributesW(u"\\Temp\\out\\secret.txt") != INVALID_FILE_ATTRIBUTES; }},
        {"attributes of a file link",
         [] { return GetFileAttributesW(u"\\Temp\\link.txt") != INVALID_FILE_ATTRIBUTES; }},
        {"open through a folder link",
         [] {
             // The folder link is spelled in another case, so the refusal must also work after a
             // caseless match.
             return CreateFileW(u"\\Temp\\OUT\\secret.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr) != INVALID_HANDLE_VALUE;
         }},
        {"create through a folder link",
         [] {
             return CreateFileW(u"\\Temp\\out\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr) !=
                    INVALID_HANDLE_VALUE;
         }},
        {"open a file link",
         [] {
             return CreateFileW(u"\\Temp\\link.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr) !=
                    INVALID_HANDLE_VALUE;
         }},
        {"create over a dangling link",
         [] {
             return CreateFileW(u"\\Temp\\dangling.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                nullptr) != INVALID_HANDLE_VALUE;
         }},
        {"delete a file link", [] { return DeleteFileW(u"\\Temp\\link.txt") != FALSE; }},
        {"folder made through a link",
         [] { return CreateDirectoryW(u"\\Temp\\out\\made", nullptr) != FALSE; }},
        {"move out through a link",
         [] { return MoveFileW(u"\\Temp\\Note.TXT", u"\\Temp\\out\\Note.TXT") != FALSE; }},
        {"attributes set through a link",
         [] { return SetFileAttributesW(u"\\Temp\\out\\secret.txt", FILE_ATTRIBUTE_HIDDEN) != FALSE; }},
    };
    // The rows share one tree and run in order. A refused call leaves the links and Note.TXT in
    // place for the rows after it, such as the move.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The single entry left is secret.txt; new.txt, made, absent.txt or a moved Note.TXT would
    // raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.root()), {}), 1)
        << "nothing made outside";
    EXPECT_TRUE(std::filesystem::exists(outside.root() / "secret.txt"));
    // is_symlink looks at the link itself, so this shows that DeleteFileW did not remove it.
    EXPECT_TRUE(std::filesystem::is_symlink(HostPath("Temp/link.txt")));
    EXPECT_FALSE(std::filesystem::exists(outside.root() / "absent.txt"));

    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(u"\\Temp\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // FindFirstFileW already delivers the first name, so it goes in before the loop asks for more.
    std::vector<WString> names{data.cFileName};
    while (FindNextFileW(search, &data))
        names.emplace_back(data.cFileName);
    FindClose(search);
    EXPECT_EQ(names, std::vector<WString>{u"Note.TXT"}) << "links are not part of the device";
}

TEST_F(PathsTest, AFolderOfTheDeviceReplacedByALinkIsRefused) {
    TempDevice outside;
    // Here the link takes the place of a top folder, so the check must cover the first part of a
    // path as well.
    std::filesystem::remove_all(HostPath("Windows"));
    std::filesystem::create_directory_symlink(outside.root(), HostPath("Windows"));
    SetLastError(kPoison);
    EXPECT_EQ(CreateFileW(u"\\Windows\\x.dll", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::is_empty(outside.root()));
}

TEST_F(PathsTest, HostPathsMapBackToDevicePaths) {
    EXPECT_EQ(HostToDevicePath(HostPath("Windows/Quillon.exe")), u"\\Windows\\Quillon.exe");
    EXPECT_EQ(HostToDevicePath(device_.root() / "fs"), u"\\");
    // The registry lies in the device's host folder but beside "fs", the part that programs see as
    // the root. An empty result means that no device path exists.
    EXPECT_EQ(HostToDevicePath(device_.root() / "registry.db"), u"");
    EXPECT_EQ(HostToDevicePath("/usr/lib/libc.so.6"), u"");
}

// A plain TEST, since the fixture would supply a device.
TEST(NoDevice, EveryPathFailsAsMissing) {
    TempDevice empty;
    SetDeviceRootForProcess(empty.root() / "absent");
    SetLastError(kPoison);
    EXPECT_EQ(GetFileAttributesW(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    SetLastError(kPoison);
    EXPECT_EQ(CreateFileW(u"\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CreateDirectoryW(u"\\Windows", nullptr));
    EXPECT_FALSE(std::filesystem::exists(empty.root() / "absent")) << "nothing is made for a missing device";
    // The root is set for the whole process, so it is put back before the temporary folder goes
    // away.
    SetDeviceRootForProcess({});
}

}  // namespace
}  // namespace vsd::testing
