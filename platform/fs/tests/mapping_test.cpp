// File mappings, byte-range locks and temporary files.
#include <cstring>
#include <string>

#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

// Tests views of file and memory mappings, byte-range locks shared out between two handles, and
// the naming of temporary files. Most tests write this file with known bytes, open it through
// MappingTest::Open, and then compare views, sizes or a final read with those bytes. Handles are
// closed at chosen points because the lifetime of mappings, views and locks is itself under test.
// Last errors are preset, which shows both the calls that set one and those that leave it alone.
constexpr LPCWSTR kData = u"\\Temp\\data.bin";

class MappingTest : public FsTest {
  protected:
    // The file must already exist. Sharing both reading and writing by default lets a test hold
    // two writable handles at once, as the lock test does.
    HANDLE Open(DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
        const HANDLE file = CreateFileForMappingW(kData, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        return file;
    }
};

TEST_F(MappingTest, ViewsShowTheFileAndWritesReachIt) {
    WriteDeviceFile(kData, "0123456789");
    const HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    SetLastError(kPoison);
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // Success clears the last error here instead of leaving it alone, so the preset value must be
    // gone.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(file);  // the mapping keeps the file
    // A length of zero maps from the offset to the end of the mapping, here all 10 bytes.
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 10), "0123456789");
    auto* second = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4));
    ASSERT_NE(second, nullptr);
    std::memcpy(view, "ab", 2);
    EXPECT_EQ(std::string(second, 4), "ab23") << "views of one mapping see each other";
    // A copy-on-write view keeps its changes.
    auto* copy = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0));
    ASSERT_NE(copy, nullptr);
    // The change stays private to this view: the shared view still reads '9', and so does the file
    // at the end.
    copy[9] = 'Z';
    EXPECT_EQ(view[9], '9');
    // The address lies inside the view, not at its start, and is accepted all the same.
    EXPECT_TRUE(FlushViewOfFile(view + 1, 1));
    CloseHandle(mapping);  // the views keep the mapping
    EXPECT_EQ(view[0], 'a');
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(UnmapViewOfFile(second));
    EXPECT_TRUE(UnmapViewOfFile(copy));
    SetLastError(kPoison);
    EXPECT_FALSE(UnmapViewOfFile(view)) << "already unmapped";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    // "ab" came in through the first view and the rest is as written. The 'Z' of the copy-on-write
    // view is absent.
    EXPECT_EQ(ReadDeviceFile(kData), "ab23456789");
}

TEST_F(MappingTest, MappingsRefuseWhatTheirFileOrSizeDoesNotAllow) {
    WriteDeviceFile(kData, "0123456789");
    WriteDeviceFile(u"\\Temp\\empty.bin", "");
    const HANDLE reader = Open(GENERIC_READ);
    const HANDLE empty =
        CreateFileW(u"\\Temp\\empty.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    struct Case {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD size;
        LPCWSTR name;
        DWORD error;
    };
    // A size of zero means the length of the file. An empty file therefore has nothing to map, and
    // a memory mapping has no length to take. Asking for 100 bytes of a 10-byte file would need
    // the file to grow, which a read-only mapping cannot do.
    const Case cases[] = {
        {"writable mapping of a read-only handle", reader, PAGE_READWRITE, 0, nullptr, ERROR_ACCESS_DENIED},
        {"read-only mapping beyond the file", reader, PAGE_READONLY, 100, nullptr, ERROR_NOT_ENOUGH_MEMORY},
        {"an empty file", empty, PAGE_READONLY, 0, nullptr, ERROR_FILE_INVALID},
        {"memory without a size", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"not a protection", reader, 0x40, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"not a file", reinterpret_cast<HANDLE>(std::uintptr_t{0x7777}), PAGE_READONLY, 0, nullptr,
         ERROR_INVALID_HANDLE},
        {"a name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 16, u"Shared", ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.size, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    const HANDLE mapping = CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    struct View {
        const char* what;
        DWORD access;
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    };
    // The mapping is 10 bytes long, so 11 is one too many. Offset 4096 is refused for its
    // alignment before its position matters, while 0x10000 is aligned and fails only because it
    // lies past the end.
    const View views[] = {
        {"writing a read-only mapping", FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"an offset off the granularity", FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {"more than the mapping", FILE_MAP_READ, 0, 11, ERROR_ACCESS_DENIED},
        {"past its end", FILE_MAP_READ, 0x10000, 0, ERROR_ACCESS_DENIED},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.what);
        SetLastError(kPoison);
        EXPECT_EQ(MapViewOfFile(mapping, v.access, 0, v.offset, v.bytes), nullptr);
        EXPECT_EQ(GetLastError(), v.error);
    }
    CloseHandle(mapping);
    CloseHandle(reader);
    CloseHandle(empty);
}

TEST_F(MappingTest, LargerWritableMappingsGrowTheFileAndMemoryMappingsStartZeroed) {
    WriteDeviceFile(kData, "abc");
    const HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
    ASSERT_NE(mapping, nullptr);
    // The file grows from 3 bytes to 0x20000 when the mapping is created, before any view exists
    // or writes to it.
    EXPECT_EQ(GetFileSize(file, nullptr), 0x20000u);
    // Starts halfway, so a zero length covers the remaining 0x10000 bytes, and tail[0] is byte
    // 0x10000 of the file.
    auto* tail = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0x10000, 0));
    ASSERT_NE(tail, nullptr);
    tail[0] = 'T';
    EXPECT_TRUE(UnmapViewOfFile(tail));
    CloseHandle(mapping);
    CloseHandle(file);
    EXPECT_EQ(ReadDeviceFile(kData).substr(0x10000, 1), "T");

    // INVALID_HANDLE_VALUE asks for memory with no file behind it, so the size has to be given.
    const HANDLE memory = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    ASSERT_NE(memory, nullptr);
    auto* a = static_cast<unsigned char*>(MapViewOfFile(memory, FILE_MAP_WRITE, 0, 0, 0));
    auto* b = static_cast<unsigned char*>(MapViewOfFile(memory, FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(a && b);
    // Index 99 is the last byte asked for. It is read before anything is written, then again after
    // a write through the other view.
    EXPECT_EQ(b[99], 0);
    a[99] = 7;
    EXPECT_EQ(b[99], 7);
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(memory);
}

TEST_F(MappingTest, LocksHoldBetweenHandlesUntilReleasedOrClosed) {
    WriteDeviceFile(kData, "0123456789");
    const HANDLE first = Open(GENERIC_READ | GENERIC_WRITE);
    const HANDLE second = Open(GENERIC_READ | GENERIC_WRITE);
    // The start of a range travels in the OVERLAPPED; the braces zero the other fields, including
    // the high half of the offset.
    OVERLAPPED at0{}, at4{}, at8{};
    at4.Offset = 4;
    at8.Offset = 8;
    // Without this flag a conflicting request would wait, and the test would hang because the same
    // thread holds the other lock. Leaving out the exclusive flag makes the lock a shared one.
    constexpr DWORD kNow = LOCKFILE_FAIL_IMMEDIATELY;
    constexpr DWORD kExclusive = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    struct Step {
        const char* what;
        HANDLE file;
        bool lock;  // else unlock
        DWORD flags;
        OVERLAPPED* at;
        DWORD length;
        DWORD error;  // 0: succeeds, the last error left alone
    };
    // The steps build on each other, so their order matters. Ranges exclude their end: 0..4 and
    // 4..8 touch without overlapping. Unlocking needs the exact range, so length 3 does not
    // release the lock of length 4. Afterwards the second handle holds 0..4 and 4..8 exclusively,
    // and both handles share 8..10.
    const Step steps[] = {
        {"exclusive 0..4", first, true, kExclusive, &at0, 4, 0},
        {"the other handle, overlapping", second, true, kNow, &at0, 2, ERROR_LOCK_VIOLATION},
        {"the other handle, beside it", second, true, kExclusive, &at4, 4, 0},
        {"shared 8..10", first, true, kNow, &at8, 2, 0},
        {"shared again, by the other", second, true, kNow, &at8, 2, 0},
        {"exclusive over shared ones", second, true, kExclusive, &at8, 1, ERROR_LOCK_VIOLATION},
        {"unlock a range never locked", first, false, 0, &at0, 3, ERROR_NOT_LOCKED},
        {"unlock 0..4", first, false, 0, &at0, 4, 0},
        {"now free", second, true, kExclusive, &at0, 4, 0},
        {"unlock twice", first, false, 0, &at0, 4, ERROR_NOT_LOCKED},
        {"no position", first, true, kNow, nullptr, 4, ERROR_INVALID_PARAMETER},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        SetLastError(kPoison);
        const BOOL result = s.lock ? LockFileEx(s.file, s.flags, 0, s.length, 0, s.at)
                                   : UnlockFileEx(s.file, 0, s.length, 0, s.at);
        EXPECT_EQ(result, s.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), s.error == 0 ? kPoison : s.error);
    }
    // Closing a handle releases its locks.
    CloseHandle(second);
    // The range spans everything the closed handle had locked. The first handle's own shared lock
    // on 8..10 is still in place and is expected not to stand in the way.
    EXPECT_TRUE(LockFileEx(first, kExclusive, 0, 10, 0, &at0));
    CloseHandle(first);
}

TEST_F(MappingTest, TemporaryNamesAreUniqueInTheTempFolder) {
    WCHAR path[MAX_PATH];
    SetLastError(kPoison);
    // The result is the length without the terminator, 6 for "\Temp\". With too small a buffer it
    // is the size needed including the terminator, 7.
    EXPECT_EQ(GetTempPathW(MAX_PATH, path), 6u);
    EXPECT_EQ(WString(path), u"\\Temp\\");
    EXPECT_EQ(GetTempPathW(3, path), 7u) << "the size it needs";
    EXPECT_EQ(GetLastError(), kPoison);
    WCHAR first[MAX_PATH], second[MAX_PATH];
    // Only three characters of the prefix are used, so names begin with "\Temp\vsd", 6 + 3 = 9
    // characters, with or without a backslash after the folder. The number 0 asks for a free one
    // and creates the file, which keeps the second call from choosing the same name.
    const UINT a = GetTempFileNameW(u"\\Temp", u"vsdtag", 0, first);
    const UINT b = GetTempFileNameW(u"\\Temp\\", u"vsdtag", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(WString(first), WString(second));
    EXPECT_EQ(WString(first).substr(0, 9), u"\\Temp\\vsd");
    EXPECT_EQ(WString(first).substr(WString(first).size() - 4), u".TMP");
    // INVALID_FILE_ATTRIBUTES has all bits set, so a missing file would fail this check just as a
    // folder would.
    EXPECT_EQ(GetFileAttributesW(first) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the file was made";
    // Only the low 16 bits of a given number count: 0x12345 becomes 0x2345. A two-letter prefix is
    // used without padding.
    EXPECT_EQ(GetTempFileNameW(u"\\Temp", u"ab", 0x12345, first), 0x2345u);
    EXPECT_EQ(WString(first), u"\\Temp\\ab2345.TMP");
    EXPECT_EQ(GetFileAttributesW(first), INVALID_FILE_ATTRIBUTES) << "a given number makes no file";
    SetLastError(kPoison);
    EXPECT_EQ(GetTempFileNameW(u"\\Missing", u"x", 0, first), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

}  // namespace
}  // namespace vsd::testing
