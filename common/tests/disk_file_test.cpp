// DiskFile, NamedMutex and the debug log settings.
#include <thread>

#include "common/debug_log.h"
#include "common/disk_file.h"
#include "common/named_mutex.h"
#include "common/unique_handle.h"
#include "platform/fs/tests/fs_fixture.h"
#include "platform/sync/sync.h"

namespace vsd::testing {
namespace {

// Most DiskFile tests put this file on the device themselves, with the contents they need, before
// they open it.
constexpr LPCWSTR kPath = u"\\Temp\\disk.bin";

// Asks whether a second handle can read kPath right now. The probe itself allows others to read
// and write, so a refusal comes from the share mode of the DiskFile under test. Its handle closes
// on return and does not disturb later steps.
bool ReaderCanOpen() {
    const UniqueFileHandle other(CreateFileW(kPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(other);
}

using DiskFileTest = FsTest;

// The low hex digit of the mode picks the access and the next one the sharing. 0x0042 is access 2
// with share 4: it opens, can write and lets a reader in. 0x00A0 loses bit 0x80 and behaves as
// 0x0020.
TEST_F(DiskFileTest, ModeFlags) {
    struct Case {
        DWORD mode;
        bool opens;
        // Also true in the rows that fail to open, because then nothing holds the file and the
        // probe succeeds.
        bool reader_may_share;  // another handle may read while it is open
        bool writes;
    };
    const Case cases[] = {
        {0x0000, true, false, false},  // read, share field 0: exclusive
        {0x0001, true, false, true},  {0x0002, true, false, true},
        {0x0003, false, true, false},                                // invalid access field
        {0x0010, true, false, false}, {0x0020, true, true, false},   // the text resource reader
        {0x0030, true, false, false},                                // others may only write
        {0x0042, true, true, true},   {0x0050, false, true, false},  // invalid share fields
        {0x0060, false, true, false}, {0x0070, false, true, false},
        {0x00A0, true, true, false},                                // bit 0x80 is ignored
        {0x0012, true, false, true},  {0x8020, true, true, false},  // and so are the other bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        WriteDeviceFile(kPath, "12345");
        DiskFile file;
        // Set after WriteDeviceFile and directly before Open, so that a poison value still there
        // afterwards proves that Open made no failing system call.
        SetLastError(kPoison);
        EXPECT_EQ(file.Open(kPath, c.mode), c.opens ? TRUE : FALSE);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), kPoison) << "invalid flags never reach CreateFileW";
        }
        // Comes after the GetLastError check, since the probe calls CreateFileW and can change the
        // last error.
        EXPECT_EQ(ReaderCanOpen(), c.reader_may_share);
        EXPECT_EQ(file.Write("ab", 2), c.writes ? 2u : 0u);
        file.Close();
    }
}

// The rows share the low part 0x012, read-write and exclusive, and vary the two creation bits. The
// contents tell the outcomes apart: "kept" means the old file survived, an empty string means a
// new or truncated one, and "<error 2>" (file not found) means that the failed Open left no file
// behind.
TEST_F(DiskFileTest, CreationFlags) {
    struct Case {
        DWORD mode;
        bool exists_before;
        bool opens;
        std::string contents_after;
    };
    const Case cases[] = {
        {0x1012, true, true, ""},  // create: truncates
        {0x1012, false, true, ""},
        {0x3012, true, true, "kept"},  // create without truncating
        {0x3012, false, true, ""},
        {0x2012, false, false, "<error 2>"},  // OpenNoTruncate alone means nothing: open existing
        {0x0012, false, false, "<error 2>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Removes what the row before left. The result is ignored because there may be nothing to
        // delete.
        DeleteFileW(kPath);
        if (c.exists_before)
            WriteDeviceFile(kPath, "kept");
        DiskFile file;
        EXPECT_EQ(file.Open(kPath, c.mode), c.opens ? TRUE : FALSE);
        // The file was opened exclusively, so it has to be closed before ReadDeviceFile can open
        // it.
        file.Close();
        EXPECT_EQ(ReadDeviceFile(kPath), c.contents_after);
    }
}

// Pins the order of steps inside Open: a null path returns first, then the held file is closed,
// then the flags are checked, and last the new file is opened. A caller that passes bad flags
// therefore loses the file it had open.
TEST_F(DiskFileTest, OpenClosesTheFileItHeldFirst) {
    WriteDeviceFile(kPath, "12345");
    WriteDeviceFile(u"\\Temp\\other.bin", "x");
    DiskFile file;
    ASSERT_TRUE(file.Open(kPath, DiskFile::OpenReadWrite | DiskFile::ShareExclusive));
    EXPECT_FALSE(file.Open(nullptr, 0));
    EXPECT_NE(file.handle(), INVALID_HANDLE_VALUE) << "a null path returns before closing";
    EXPECT_FALSE(ReaderCanOpen());

    EXPECT_FALSE(file.Open(kPath, 0x0050));
    EXPECT_EQ(file.handle(), INVALID_HANDLE_VALUE) << "the close comes before the flags are examined";
    EXPECT_TRUE(ReaderCanOpen());

    ASSERT_TRUE(file.Open(kPath, DiskFile::OpenReadWrite | DiskFile::ShareExclusive));
    // The probe below still looks at kPath, not at other.bin, so it shows that the first file's
    // exclusive hold is gone.
    ASSERT_TRUE(file.Open(u"\\Temp\\other.bin", DiskFile::OpenRead | DiskFile::ShareExclusive));
    EXPECT_TRUE(ReaderCanOpen()) << "opening another file released the first";
}

// Without a handle these calls report 0 or FALSE. Seek is the exception: its failure value is
// INVALID_SET_FILE_POINTER, so callers can't test all of them in the same way.
TEST_F(DiskFileTest, ClosedFileOperationsReturnZero) {
    DiskFile file;
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(file.Write("ab", 2), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.Flush(), FALSE);
    file.Close();  // harmless
    EXPECT_EQ(file.Seek(0, FILE_BEGIN), INVALID_SET_FILE_POINTER) << "Seek does not check the handle";

    WriteDeviceFile(kPath, "12345");
    // The file is open from here on, so the zeros below come from the null buffer or the zero
    // count and not from a missing handle.
    ASSERT_TRUE(file.Open(kPath, DiskFile::OpenReadWrite));
    EXPECT_EQ(file.Read(nullptr, 4), 0u);
    EXPECT_EQ(file.Read(buffer, 0), 0u);
    EXPECT_EQ(file.Write(nullptr, 4), 0u);
}

TEST_F(DiskFileTest, SeekPositionAndLength) {
    WriteDeviceFile(kPath, "0123456789");
    DiskFile file;
    ASSERT_TRUE(file.Open(kPath, DiskFile::OpenReadWrite));
    EXPECT_EQ(file.Seek(4, FILE_BEGIN), 4u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 4u) << "GetLength keeps the position";
    EXPECT_EQ(file.SeekToEnd(), 10u);
    EXPECT_EQ(file.SeekToBegin(), 0u);
    // A seek to before the start fails and leaves the position at 0, which is why the read below
    // begins with "012".
    EXPECT_EQ(file.Seek(-1, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(file.GetPosition(), 0u);
    char buffer[3];
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_TRUE(file.Flush());
}

// Records the writes that SetLength makes through the table, optionally writing one byte short.
class RecordingFile : public DiskFile {
  public:
    DWORD Write(LPCVOID buffer, DWORD count) override {
        // Recorded before any shortening, so the list holds the sizes that SetLength asked for.
        // Pushing first also makes size() the 1-based number of this call: with short_write_at 2,
        // the second call writes count - 1 bytes. The default 0 never matches, as size() is at
        // least 1 here.
        writes.push_back(count);
        const DWORD wanted = short_write_at == writes.size() ? count - 1 : count;
        return DiskFile::Write(buffer, wanted);
    }
    void Close() override {
        ++closes;
        DiskFile::Close();
    }
    std::vector<DWORD> writes;
    std::size_t short_write_at = 0;  // 1-based index of the write that comes up short; 0 for none
    int closes = 0;
};

// Growth is written in blocks of kGrowBlock with the remainder last: from 5 to 5 + kBlock + 7
// gives writes of kBlock and 7. Shrinking or keeping the length writes nothing. A short write ends
// the loop and makes the result FALSE, yet the file still has the requested length and the
// position stands at its end.
TEST_F(DiskFileTest, SetLength) {
    constexpr DWORD kBlock = DiskFile::kGrowBlock;
    struct Case {
        DWORD initial, length;
        std::size_t short_write_at;
        BOOL result;
        std::vector<DWORD> writes;
    };
    const Case cases[] = {
        {100, 10, 0, TRUE, {}},  // truncates
        {10, 10, 0, TRUE, {}},
        {0, 1, 0, TRUE, {1}},
        {5, 5 + 2 * kBlock, 0, TRUE, {kBlock, kBlock}},  // two whole blocks, no remainder
        {5, 5 + kBlock + 7, 0, TRUE, {kBlock, 7}},
        {0, kBlock - 1, 0, TRUE, {kBlock - 1}},
        {0, 3 * kBlock + 1, 2, FALSE, {kBlock, kBlock}},  // stops at the first short write
        {0, kBlock + 1, 2, FALSE, {kBlock, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.initial) + " -> " + std::to_string(c.length));
        // Filled with 'x' so that old bytes can be told from the zero bytes of the growth.
        WriteDeviceFile(kPath, std::string(c.initial, 'x'));
        RecordingFile file;
        ASSERT_TRUE(file.Open(kPath, DiskFile::OpenReadWrite));
        file.short_write_at = c.short_write_at;
        EXPECT_EQ(file.SetLength(c.length), c.result);
        EXPECT_EQ(file.writes, c.writes);
        EXPECT_EQ(file.GetPosition(), c.length);
        file.Close();
        const std::string contents = ReadDeviceFile(kPath);
        ASSERT_EQ(contents.size(), c.length) << "the length is set in every case";
        const std::size_t kept = std::min(c.initial, c.length);
        EXPECT_EQ(contents.substr(0, kept), std::string(kept, 'x'));
        // Covers the bytes that a short write left out as well. When the file shrank, kept equals
        // the size and there is nothing to search.
        EXPECT_EQ(contents.find_first_not_of('\0', kept), std::string::npos) << "growth is zero bytes";
    }
}

// Close runs even on the first Open, when no file is held yet, so an override of Close must cope
// with an object that has nothing open.
TEST_F(DiskFileTest, CompositeOperationsGoThroughTheTable) {
    WriteDeviceFile(kPath, "x");
    RecordingFile file;
    ASSERT_TRUE(file.Open(kPath, DiskFile::OpenRead));
    EXPECT_EQ(file.closes, 1) << "Open calls Close through the table";
    ASSERT_TRUE(file.Open(kPath, DiskFile::OpenRead));
    EXPECT_EQ(file.closes, 2);
}

TEST_F(DiskFileTest, NamedMutex) {
    NamedMutex mutex;
    EXPECT_FALSE(mutex.Wait(0)) << "no handle, no wait";
    EXPECT_FALSE(mutex.Release());
    EXPECT_FALSE(mutex.Create(nullptr));
    ASSERT_TRUE(mutex.Create(u"Quendar Test Mutex"));
    ASSERT_TRUE(mutex.Wait(0));
    // Starts as true so that a failed ASSERT in the thread, which leaves just the lambda, can't
    // pass for the expected refusal.
    bool other_got_it = true;
    // Needs a second thread because a Windows mutex lets its owning thread wait on it again with
    // success. The join makes the result ready to read.
    std::thread([&] {
        NamedMutex same;
        ASSERT_TRUE(same.Create(u"Quendar Test Mutex"));
        other_got_it = same.Wait(0);
    }).join();
    EXPECT_FALSE(other_got_it) << "the name opens the same mutex";
    EXPECT_TRUE(mutex.Release());
    // This thread no longer owns the mutex, so TRUE from Release tells no more than that there was
    // a handle.
    EXPECT_TRUE(mutex.Release()) << "the result of ReleaseMutex is not looked at";

    // A thread that ends while owning it abandons it: the next wait is no success.
    std::thread([] {
        NamedMutex owner;
        ASSERT_TRUE(owner.Create(u"Quendar Test Mutex"));
        ASSERT_TRUE(owner.Wait(0));
    }).join();
    // The handle in mutex kept the object alive after the thread ended, so the abandoned state is
    // still there to be seen.
    EXPECT_FALSE(mutex.Wait(1000));
    mutex.Close();
    EXPECT_EQ(mutex.handle(), nullptr);
    EXPECT_FALSE(mutex.Wait(0));
}

// A null name or a zero size leaves that setting as it is. The settings outlive a call and belong
// to no object, so the first checks hold only if nothing earlier in the process has changed them.
TEST(DebugLog, SettingsChangeOnlyWhereGiven) {
    DebugLogSettings settings = GetDebugLogSettings();
    EXPECT_EQ(settings.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(settings.size_value, 204800u);
    EXPECT_EQ(WString(settings.file_name), u"\\Dbg.Log");

    SetLogFile(nullptr, 0);
    settings = GetDebugLogSettings();
    EXPECT_EQ(settings.size_value, 204800u);
    EXPECT_EQ(WString(settings.file_name), u"\\Dbg.Log");

    SetLogFile(u"\\Quillon.txt", 0);
    EXPECT_EQ(WString(GetDebugLogSettings().file_name), u"\\Quillon.txt");
    EXPECT_EQ(GetDebugLogSettings().size_value, 204800u);
    SetLogFile(nullptr, 4096);
    EXPECT_EQ(WString(GetDebugLogSettings().file_name), u"\\Quillon.txt");
    EXPECT_EQ(GetDebugLogSettings().size_value, 4096u);

    // The name has 301 characters, of which the first 127 are kept, the backslash included.
    const WString long_name = u"\\" + WString(300, u'L');
    SetLogFile(long_name.c_str(), 0);
    EXPECT_EQ(WString(GetDebugLogSettings().file_name), long_name.substr(0, 127));

    // Closing twice with no log open must leave the handle at INVALID_HANDLE_VALUE.
    CloseLog();
    CloseLog();
    EXPECT_EQ(GetDebugLogSettings().file, INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace vsd::testing
