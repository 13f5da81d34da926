// Folder searches: wildcard matching, order, the data of each entry and the errors.
#include <set>

#include "platform/fs/device_path.h"
#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

// Checks the wildcard matcher by itself, then whole searches over a small folder. The fixture
// fills \Temp on a fresh device, FindAll drives a search from the first match until it is
// exhausted, and Names reduces the results to something comparable. Tests on found entries rely on
// name order, so expected values are matched up by position. Error checks put a known value in the
// last error first, so a stale code cannot pass for the right one.
TEST(Wildcards, MatchAsOnThePhone) {
    struct Case {
        WStringView pattern, name;
        bool matches;
    };
    // The pattern has to use up the entire name: "*.txt" fails on "a.txt.bak" because ".bak" is
    // left over. In "a*b*c" against "aXbYbZc" the first star takes "X" and the second "YbZ". A
    // final ".*" also accepts a name with no dot, so "abc.*" matches "abc" but not "abcd".
    const Case cases[] = {
        {u"*", u"a", true},
        {u"*.*", u"noextension", true},
        {u"*.*", u"a.b.c", true},
        {u"*.txt", u"A.TXT", true},
        {u"*.txt", u"a.txt.bak", false},
        {u"*.txt", u".txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"?.txt", u"a.txt", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"a*c", u"ac", true},
        {u"a*c", u"abcd", false},
        {u"a*b*c", u"aXbYbZc", true},
        {u"abc.*", u"abc", true},
        {u"abc.*", u"abcd", false},
        {u"VSD*.htm", u"vsd_0409.HTM", true},
        {u"VSD*.htm", u"VSD.html", false},
        {u"", u"a", false},
        {u"\u00C9t\u00E9*", u"\u00E9T\u00C9 2", true},  // letters beyond ASCII fold too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesWildcards(c.pattern, c.name), c.matches)
            << ToUtf8(c.pattern) << " against " << ToUtf8(c.name);
    }
}

class FindTest : public FsTest {
  protected:
    // The base SetUp has to come first, since it creates the device these calls write to. The
    // files are made out of name order and with different lengths, so neither creation order nor a
    // mixed-up size goes unnoticed.
    void SetUp() override {
        FsTest::SetUp();
        WriteDeviceFile(u"\\Temp\\b.txt", "bb");
        WriteDeviceFile(u"\\Temp\\A.txt", "a");
        WriteDeviceFile(u"\\Temp\\c.dat", "cccc");
        // This replaces the whole attribute set, so c.dat loses the archive attribute that the
        // other two files show and is later expected to be hidden alone.
        ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\c.dat", FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\sub", nullptr));
    }

    static std::vector<WIN32_FIND_DATAW> FindAll(LPCWSTR pattern) {
        // Starts with one element because FindFirstFileW delivers the first match together with
        // the handle. On failure the list comes back empty.
        std::vector<WIN32_FIND_DATAW> found(1);
        const HANDLE search = FindFirstFileW(pattern, &found[0]);
        if (search == INVALID_HANDLE_VALUE)
            return {};
        for (WIN32_FIND_DATAW data; FindNextFileW(search, &data);)
            found.push_back(data);
        // Read before FindClose, which could change the last error; at this point it still belongs
        // to the FindNextFileW call that ended the loop.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return found;
    }
    static std::vector<WString> Names(const std::vector<WIN32_FIND_DATAW>& found) {
        std::vector<WString> names;
        for (const auto& data : found)
            names.emplace_back(data.cFileName);
        return names;
    }
};

TEST_F(FindTest, PatternsListMatchingEntriesInNameOrder) {
    struct Case {
        LPCWSTR pattern;
        std::vector<WString> names;
    };
    // Order ignores letter case: "pim.vol" sits between "My Documents" and "Program Files", where
    // a plain comparison of character codes would put it last.
    const Case cases[] = {
        {u"\\Temp\\*", {u"A.txt", u"b.txt", u"c.dat", u"sub"}},
        {u"\\temp\\*.*", {u"A.txt", u"b.txt", u"c.dat", u"sub"}},
        {u"\\Temp\\*.TXT", {u"A.txt", u"b.txt"}},
        {u"\\Temp\\?.dat", {u"c.dat"}},
        {u"\\Temp\\a.txt", {u"A.txt"}},  // no wildcard: the entry itself, with its own letter case
        {u"\\TEMP", {u"Temp"}},          // a folder itself
        {u"/Temp/S*", {u"sub"}},
        {u"\\*", {u"My Documents", u"pim.vol", u"Program Files", u"Temp", u"Windows"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pattern));
        EXPECT_EQ(Names(FindAll(c.pattern)), c.names);
    }
}

TEST_F(FindTest, EntriesCarryAttributesSizesTimesAndIdentifiers) {
    const auto found = FindAll(u"\\Temp\\*");
    ASSERT_EQ(found.size(), 4u);
    // Both arrays run parallel to the name order A.txt, b.txt, c.dat, sub; the size assertion
    // above keeps the index inside them.
    const DWORD attributes[] = {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_HIDDEN,
                                FILE_ATTRIBUTE_DIRECTORY};
    const DWORD sizes[] = {1, 2, 4, 0};
    std::set<DWORD> identifiers;
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(ToUtf8(found[i].cFileName));
        EXPECT_EQ(found[i].dwFileAttributes, attributes[i]);
        EXPECT_EQ(found[i].nFileSizeLow, sizes[i]);
        EXPECT_EQ(found[i].nFileSizeHigh, 0u);
        EXPECT_GT(FileTimeToValue(found[i].ftLastWriteTime), kUnixEpochAsFileTime);
        EXPECT_GT(FileTimeToValue(found[i].ftCreationTime), kUnixEpochAsFileTime);
        // A set drops duplicates, so its size equals the number of entries only if no two
        // identifiers are the same.
        identifiers.insert(found[i].dwOID);
    }
    EXPECT_EQ(identifiers.size(), found.size()) << "each entry has its own object identifier";
    ASSERT_TRUE(MoveFileW(u"\\Temp\\A.txt", u"\\Temp\\Renamed.txt"));
    EXPECT_EQ(FindAll(u"\\Temp\\Renamed.txt").at(0).dwOID, found[0].dwOID) << "a rename keeps the identifier";
}

TEST_F(FindTest, Failures) {
    struct Case {
        LPCWSTR pattern;
        DWORD error;
    };
    // A folder that exists but holds no match gives "file not found"; a missing folder, or a file
    // used as one, gives "path not found". A trailing backslash leaves the last component empty,
    // so "\Temp\" fails although "\TEMP" finds the folder.
    const Case cases[] = {
        {u"\\Temp\\*.none", ERROR_FILE_NOT_FOUND}, {u"\\Temp\\absent.txt", ERROR_FILE_NOT_FOUND},
        {u"\\Absent\\*", ERROR_PATH_NOT_FOUND},    {u"\\Temp\\b.txt\\*", ERROR_PATH_NOT_FOUND},
        {u"\\Temp\\", ERROR_FILE_NOT_FOUND},       {u"\\", ERROR_FILE_NOT_FOUND},
        {u"\\Te*\\*", ERROR_INVALID_NAME},  // wildcards only in the last component
        {u"\\..\\*", ERROR_BAD_PATHNAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pattern));
        WIN32_FIND_DATAW data;
        SetLastError(kPoison);
        EXPECT_EQ(FindFirstFileW(c.pattern, &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(kPoison);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // This handle is open and valid, so the refusal has to come from its kind.
    const HANDLE file =
        CreateFileW(u"\\Temp\\b.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    WIN32_FIND_DATAW data;
    EXPECT_FALSE(FindNextFileW(file, &data)) << "a file handle is no search";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(file);
}

TEST_F(FindTest, ASearchIsASnapshot) {
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(u"\\Temp\\*.txt", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // The first call returned A.txt, leaving b.txt pending. Deleting it now must not remove it
    // from the results.
    ASSERT_TRUE(DeleteFileW(u"\\Temp\\b.txt"));
    ASSERT_TRUE(FindNextFileW(search, &data));
    EXPECT_EQ(WString(data.cFileName), u"b.txt");
    FindClose(search);
}

}  // namespace
}  // namespace vsd::testing
