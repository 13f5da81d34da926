// Files: creation dispositions, reading and writing, file pointer, attributes, read-only files, copy, move
// and delete, folders.
#include <functional>

#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

constexpr LPCWSTR kFile = u"\\Temp\\file.bin";

// Asks for no access and shares reading and writing, so it needs only the file's size. A file that
// cannot be opened gives INVALID_FILE_SIZE, which lets a table state "no file" and a size in one
// column.
DWORD SizeOf(LPCWSTR path) {
    const HANDLE file =
        CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return INVALID_FILE_SIZE;
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return size;
}

using FilesTest = FsTest;

// Tries the dispositions on a missing file and on one holding the 5 bytes of "hello". The size
// afterwards tells the outcomes apart: 5 means the contents were kept, 0 that the file is new or
// was emptied.
TEST_F(FilesTest, CreationDispositions) {
    struct Case {
        DWORD disposition;
        bool exists_before;
        bool opens;
        DWORD error;       // last error after the call, also on success
        DWORD size_after;  // of the file; INVALID_FILE_SIZE when there is none
    };
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still report
    // ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there. The last two
    // rows use 0 and 6, the values just outside the valid range of 1 to 5, and must leave the file
    // as it was.
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, INVALID_FILE_SIZE},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, INVALID_FILE_SIZE},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
        {0, true, false, ERROR_INVALID_PARAMETER, 5},
        {6, true, false, ERROR_INVALID_PARAMETER, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                     (c.exists_before ? " on a file" : " on nothing"));
        // Clears what the previous row left behind. The result is ignored because there may be no
        // file to delete.
        DeleteFileW(kFile);
        if (c.exists_before)
            WriteDeviceFile(kFile, "hello");
        // With a marker value set first, a row that expects ERROR_SUCCESS shows that the call
        // itself stored it, and did not merely leave the old value alone.
        SetLastError(kPoison);
        const HANDLE file = CreateFileW(kFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        // The file was opened with share mode 0, so the handle is closed before SizeOf opens the
        // file again.
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_EQ(SizeOf(kFile), c.size_after);
    }
}

// Contrasts two ways of emptying a file through a read-only handle, then checks that folders
// cannot be opened as files.
TEST_F(FilesTest, TruncationAccessAndFolders) {
    WriteDeviceFile(kFile, "hello");
    SetLastError(kPoison);
    // TRUNCATE_EXISTING needs write access. The refusal must come before anything is cut, hence
    // the check that all 5 bytes remain.
    EXPECT_EQ(CreateFileW(kFile, GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SizeOf(kFile), 5u);
    const HANDLE reader =
        CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "CREATE_ALWAYS replaces the file even for a reader";
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(reader, nullptr), 0u);
    // Replacing the file did not widen the handle's rights: it was opened for reading only, so
    // writing through it fails.
    DWORD written = kPoison;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
    CloseHandle(reader);
    // Both folders exist, so OPEN_ALWAYS has nothing to create and the refusal is about opening a
    // folder. The root is tried as well because it has no name of its own below a parent.
    for (const LPCWSTR folder : {u"\\Windows", u"\\"}) {
        SetLastError(kPoison);
        EXPECT_EQ(CreateFileW(folder, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

// Uses one handle from start to end, so each step depends on the position and length the step
// before it left.
TEST_F(FilesTest, ReadWriteAndFilePointer) {
    const HANDLE file =
        CreateFileW(kFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);

    struct Seek {
        LONG distance;
        DWORD method;
        DWORD result;
        DWORD error;
    };
    // The order of the rows matters: -1 from the current position gives 2 only because the first
    // row left the pointer at 3. From the end, the 10 bytes make -10 the start of the file and -11
    // one byte before it. Method 3 is none of the three known ones. The last row leaves the
    // pointer at 4 for the read that follows.
    const Seek seeks[] = {
        {3, FILE_BEGIN, 3, ERROR_SUCCESS},
        {-1, FILE_CURRENT, 2, ERROR_SUCCESS},
        {0, FILE_END, 10, ERROR_SUCCESS},
        {-10, FILE_END, 0, ERROR_SUCCESS},
        {-11, FILE_END, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {20, FILE_BEGIN, 20, ERROR_SUCCESS},  // beyond the end is allowed
        {4, 3, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
        {4, FILE_BEGIN, 4, ERROR_SUCCESS},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE("seek " + std::to_string(s.distance) + " from " + std::to_string(s.method));
        // A successful seek has to store ERROR_SUCCESS, since INVALID_SET_FILE_POINTER is also the
        // low half of some valid positions and only the last error tells the two apart.
        SetLastError(kPoison);
        EXPECT_EQ(SetFilePointer(file, s.distance, nullptr, s.method), s.result);
        EXPECT_EQ(GetLastError(), s.error);
    }
    char buffer[16] = {};
    // Reading 3 bytes from position 4 gives "456" and moves the pointer to 7, where the next step
    // cuts the file.
    ASSERT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "456");
    ASSERT_TRUE(SetEndOfFile(file));  // at 7
    EXPECT_EQ(GetFileSize(file, nullptr), 7u);
    // The pointer now stands exactly at the new end, so a request for 16 bytes finds none.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u) << "the end of the file reads nothing and succeeds";

    LONG high = 1;  // 4 GB + 5 from the start, through the high half
    SetLastError(kPoison);
    // The position is 1 * 2^32 + 5. The low half, 5, is returned and the high half comes back
    // through `high`.
    EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    high = -1;  // -1 as 64 bits: before the start
    EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    ASSERT_TRUE(CloseHandle(file));
    // The cut removed "789", and the seek past 4 GB left no trace: moving the pointer without
    // writing does not make the file longer.
    EXPECT_EQ(ReadDeviceFile(kFile), "0123456");
}

// Opens the same file once for reading and once for writing, then tries on each handle what only
// the other may do. Both opens share reading and writing, without which the second would conflict
// with the first.
TEST_F(FilesTest, HandlesAllowOnlyTheirAccess) {
    WriteDeviceFile(kFile, "data");
    const HANDLE reader = CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    const HANDLE writer = CreateFileW(kFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD done = kPoison;
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    // The calls capture the handles, `done` and the buffer by reference, so they see the values
    // current when the loop runs them. The overlapped row passes the buffer merely as some
    // non-null pointer, which is enough to be refused.
    const Case cases[] = {
        {"write on a reader", [&] { return WriteFile(reader, "x", 1, &done, nullptr); }, ERROR_ACCESS_DENIED},
        {"read on a writer", [&] { return ReadFile(writer, buffer, 1, &done, nullptr); },
         ERROR_ACCESS_DENIED},
        {"cut with a reader", [&] { return SetEndOfFile(reader); }, ERROR_ACCESS_DENIED},
        {"flush a reader", [&] { return FlushFileBuffers(reader); }, ERROR_ACCESS_DENIED},
        {"read a closed handle", [&] { return ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &done, nullptr); },
         ERROR_INVALID_HANDLE},
        {"overlapped read", [&] { return ReadFile(reader, buffer, 1, &done, buffer); },
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        // Reset for each row, so that no count is carried over from the call before.
        done = kPoison;
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The marker makes the 0 meaningful: the failing call must have written it.
    done = kPoison;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(done, 0u) << "a failed transfer reports no bytes";
    // The counterpart of the "flush a reader" row: the same call works on a handle with write
    // access.
    EXPECT_TRUE(FlushFileBuffers(writer));
    CloseHandle(reader);
    CloseHandle(writer);
    EXPECT_EQ(ReadDeviceFile(kFile), "data");
}

// Sets attributes and reads them back, first on one file through a table, then on a folder, across
// a move and at creation.
TEST_F(FilesTest, AttributesAreKept) {
    WriteDeviceFile(kFile, "data");
    EXPECT_EQ(GetFileAttributesW(kFile), FILE_ATTRIBUTE_ARCHIVE) << "new files are marked for archiving";
    struct Case {
        DWORD set;
        DWORD reported;
    };
    // Each row replaces the attributes of the row before: ARCHIVE with SYSTEM drops the earlier
    // HIDDEN. NORMAL stands for "none of the others", so setting 0 reads back as NORMAL. The row
    // after READONLY also shows that a read-only file still lets its attributes be changed.
    const Case cases[] = {
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM},
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN,
         FILE_ATTRIBUTE_HIDDEN},  // DIRECTORY is not settable
        {0, FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("set " + std::to_string(c.set));
        ASSERT_TRUE(SetFileAttributesW(kFile, c.set));
        EXPECT_EQ(GetFileAttributesW(kFile), c.reported);
    }
    // The DIRECTORY bit is reported although it was not passed in, so setting attributes cannot
    // turn a folder into something else. Reading back as "\temp" shows that the lookup ignores
    // case.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\temp"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    // Attributes belong to the file and not to its path: they must be found under the new name in
    // another folder.
    ASSERT_TRUE(SetFileAttributesW(kFile, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(MoveFileW(kFile, u"\\My Documents\\moved.bin"));
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\moved.bin"),
              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);

    SetLastError(kPoison);
    EXPECT_FALSE(SetFileAttributesW(u"\\Temp\\absent", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    WriteDeviceFile(u"\\Temp\\made.bin", "");
    // The attributes given at creation are added to the ARCHIVE mark of a new file, so asking for
    // HIDDEN alone gives both.
    const HANDLE created = CreateFileW(u"\\Temp\\hidden.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\hidden.bin"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

// Tries the ways of changing or removing a read-only file, checks that its contents survived, then
// shows what is still allowed.
TEST_F(FilesTest, ReadOnlyFilesCannotBeChangedOrDeleted) {
    WriteDeviceFile(kFile, "keep");
    WriteDeviceFile(u"\\Temp\\other.bin", "other");
    ASSERT_TRUE(SetFileAttributesW(kFile, FILE_ATTRIBUTE_READONLY));
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool succeeds;
    };
    // Reduces an open to yes or no. The handle is closed at once so that it cannot disturb later
    // rows, and on failure nothing runs after CreateFileW, which keeps its last error for the loop
    // to check.
    const auto opens = [](DWORD access, DWORD disposition) {
        const HANDLE file = CreateFileW(kFile, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    };
    // "create always" asks only for reading and is refused all the same, because that disposition
    // would empty the file.
    const Case cases[] = {
        {"open for reading", [&] { return opens(GENERIC_READ, OPEN_EXISTING); }, true},
        {"open for writing", [&] { return opens(GENERIC_WRITE, OPEN_EXISTING); }, false},
        {"open always for writing", [&] { return opens(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS); }, false},
        {"create always", [&] { return opens(GENERIC_READ, CREATE_ALWAYS); }, false},
        {"truncate", [&] { return opens(GENERIC_WRITE, TRUNCATE_EXISTING); }, false},
        {"delete", [] { return DeleteFileW(kFile) != FALSE; }, false},
        {"copy over it", [] { return CopyFileW(u"\\Temp\\other.bin", kFile, FALSE) != FALSE; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_EQ(c.call(), c.succeeds);
        // The code is compared for refusals only; the one row that succeeds makes no statement
        // about the last error.
        if (!c.succeeds) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
    EXPECT_EQ(ReadDeviceFile(kFile), "keep");
    // READONLY guards the contents and the file's existence, but not its name.
    EXPECT_TRUE(MoveFileW(kFile, u"\\Temp\\renamed.bin")) << "renaming a read-only file is allowed";
    // The rename kept READONLY, so it has to be replaced by ARCHIVE before the delete can succeed.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\renamed.bin", FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileW(u"\\Temp\\renamed.bin"));
}

// Every row is a call that must fail, so the files and the folder made here stay as they are and
// the rows do not depend on each other.
TEST_F(FilesTest, CopyMoveDeleteAndFolderErrors) {
    WriteDeviceFile(u"\\Temp\\a.txt", "alpha");
    WriteDeviceFile(u"\\Temp\\b.txt", "beta");
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\Sub", nullptr));
    WriteDeviceFile(u"\\Temp\\Sub\\inner.txt", "inner");
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    // A missing last part of a path gives ERROR_FILE_NOT_FOUND, a missing folder above it
    // ERROR_PATH_NOT_FOUND. Several rows spell an existing name in another case, such as "B.TXT"
    // for "b.txt" or "sub" for "Sub", so they fail with the expected code only if names are
    // matched without regard to case.
    const Case cases[] = {
        {"delete a missing file", [] { return DeleteFileW(u"\\Temp\\none.txt"); }, ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", [] { return DeleteFileW(u"\\None\\a.txt"); }, ERROR_PATH_NOT_FOUND},
        {"delete a folder", [] { return DeleteFileW(u"\\Temp\\Sub"); }, ERROR_ACCESS_DENIED},
        {"copy a missing file", [] { return CopyFileW(u"\\Temp\\none.txt", u"\\Temp\\c.txt", FALSE); },
         ERROR_FILE_NOT_FOUND},
        {"copy onto a file when told not to",
         [] { return CopyFileW(u"\\Temp\\a.txt", u"\\Temp\\B.TXT", TRUE); }, ERROR_FILE_EXISTS},
        {"copy into a missing folder", [] { return CopyFileW(u"\\Temp\\a.txt", u"\\None\\a.txt", FALSE); },
         ERROR_PATH_NOT_FOUND},
        {"copy a folder", [] { return CopyFileW(u"\\Temp\\Sub", u"\\Temp\\Sub2", FALSE); },
         ERROR_ACCESS_DENIED},
        {"copy onto itself", [] { return CopyFileW(u"\\Temp\\a.txt", u"\\temp\\A.txt", FALSE); },
         ERROR_SHARING_VIOLATION},
        {"move onto a file", [] { return MoveFileW(u"\\Temp\\a.txt", u"\\Temp\\b.txt"); },
         ERROR_ALREADY_EXISTS},
        {"move onto a folder", [] { return MoveFileW(u"\\Temp\\a.txt", u"\\Temp\\sub"); },
         ERROR_ALREADY_EXISTS},
        {"move a missing file", [] { return MoveFileW(u"\\Temp\\none.txt", u"\\Temp\\c.txt"); },
         ERROR_FILE_NOT_FOUND},
        {"move into a missing folder", [] { return MoveFileW(u"\\Temp\\a.txt", u"\\None\\a.txt"); },
         ERROR_PATH_NOT_FOUND},
        {"move a folder into itself", [] { return MoveFileW(u"\\Temp\\Sub", u"\\Temp\\Sub\\Deeper"); },
         ERROR_ACCESS_DENIED},
        {"replace a folder",
         [] { return MoveFileExW(u"\\Temp\\a.txt", u"\\Temp\\Sub", MOVEFILE_REPLACE_EXISTING); },
         ERROR_ALREADY_EXISTS},
        {"move with an unknown flag", [] { return MoveFileExW(u"\\Temp\\a.txt", u"\\Temp\\c.txt", 2); },
         ERROR_INVALID_PARAMETER},
        {"make an existing folder", [] { return CreateDirectoryW(u"\\temp\\SUB", nullptr); },
         ERROR_ALREADY_EXISTS},
        {"make a folder over a file", [] { return CreateDirectoryW(u"\\Temp\\a.txt", nullptr); },
         ERROR_ALREADY_EXISTS},
        {"make a folder in a missing one", [] { return CreateDirectoryW(u"\\None\\Sub", nullptr); },
         ERROR_PATH_NOT_FOUND},
        {"remove a full folder", [] { return RemoveDirectoryW(u"\\Temp\\Sub"); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [] { return RemoveDirectoryW(u"\\Temp\\a.txt"); }, ERROR_DIRECTORY},
        {"remove a missing folder", [] { return RemoveDirectoryW(u"\\Temp\\None"); }, ERROR_FILE_NOT_FOUND},
        {"remove the root", [] { return RemoveDirectoryW(u"\\"); }, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Confirms that the refused copies, moves and deletes changed nothing, neither the two files
    // nor the one inside the folder.
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\a.txt"), "alpha");
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\b.txt"), "beta");
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\Sub\\inner.txt"), "inner");
}

// Makes the same replacing move three times: while the target is open, while it is read-only, and
// with both obstacles gone.
TEST_F(FilesTest, MoveReplacesAFileInOneStepUnlessItIsOpenOrReadOnly) {
    WriteDeviceFile(u"\\Temp\\new.txt", "new list");
    WriteDeviceFile(u"\\Temp\\list.txt", "old list");
    // The handle shares reading only, so replacing the file underneath it has to fail with a
    // sharing violation.
    const HANDLE reader =
        CreateFileW(u"\\Temp\\list.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    SetLastError(kPoison);
    EXPECT_FALSE(MoveFileExW(u"\\Temp\\new.txt", u"\\Temp\\list.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);
    // Set only after the reader is closed, so that the next failure can come from the attribute
    // alone.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\list.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(MoveFileExW(u"\\Temp\\new.txt", u"\\Temp\\list.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\list.txt", FILE_ATTRIBUTE_NORMAL));
    // After two refusals the target must still hold its old text; a move that deleted the target
    // before checking would show here.
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\list.txt"), "old list");
    ASSERT_TRUE(MoveFileExW(u"\\Temp\\new.txt", u"\\Temp\\list.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\list.txt"), "new list");
    // A move leaves nothing under the old name, unlike a copy.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\new.txt"), INVALID_FILE_ATTRIBUTES);
}

// Copies over an existing file of other length and attributes, so whatever matches afterwards must
// have come from the source.
TEST_F(FilesTest, CopyTakesContentsAttributesAndWriteTime) {
    WriteDeviceFile(u"\\Temp\\a.txt", std::string(100000, 'a'));
    WriteDeviceFile(u"\\Temp\\b.txt", "beta");
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    SetLastError(kPoison);
    ASSERT_TRUE(CopyFileW(u"\\Temp\\a.txt", u"\\Temp\\b.txt", FALSE));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 100000 characters.
    EXPECT_TRUE(ReadDeviceFile(u"\\Temp\\b.txt") == std::string(100000, 'a'));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    WIN32_FIND_DATAW original, copy;
    // Only the data filled in by the search is needed, so each search handle is closed at once.
    FindClose(FindFirstFileW(u"\\Temp\\a.txt", &original));
    FindClose(FindFirstFileW(u"\\Temp\\b.txt", &copy));
    EXPECT_EQ(FileTimeToValue(original.ftLastWriteTime), FileTimeToValue(copy.ftLastWriteTime));
    // TRUE forbids overwriting, which does not matter here because the target name is new.
    ASSERT_TRUE(CopyFileW(u"\\Temp\\a.txt", u"\\My Documents\\new.txt", TRUE));
    EXPECT_EQ(SizeOf(u"\\My Documents\\new.txt"), 100000u);
}

// Follows one file through a chain of renames, so each move needs the name the previous one gave
// it.
TEST_F(FilesTest, MoveRenamesFilesAndFolders) {
    WriteDeviceFile(u"\\Temp\\a.txt", "alpha");
    // The source is found in whatever case it is written, while the new name is stored as spelled.
    ASSERT_TRUE(MoveFileW(u"\\temp\\A.TXT", u"\\Temp\\Alpha.TXT"));
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\alpha.txt"), "alpha");
    ASSERT_TRUE(MoveFileW(u"\\Temp\\Alpha.TXT", u"\\Temp\\ALPHA.txt")) << "a change of letter case only";
    // Asks the host's file system directly: a device path ignores case and would find the file
    // under either spelling. The second check shows that the old spelling is gone, which presumes
    // a host that tells cases apart.
    EXPECT_TRUE(std::filesystem::exists(HostPath("Temp/ALPHA.txt")));
    EXPECT_FALSE(std::filesystem::exists(HostPath("Temp/Alpha.TXT")));
    ASSERT_TRUE(MoveFileW(u"\\Temp\\ALPHA.txt", u"\\Temp\\ALPHA.txt")) << "onto itself";
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\Folder", nullptr));
    ASSERT_TRUE(MoveFileW(u"\\Temp\\ALPHA.txt", u"\\Temp\\Folder\\a.txt"));
    // Moving a folder takes its contents along, so the file is then read through the new path.
    ASSERT_TRUE(MoveFileW(u"\\Temp\\Folder", u"\\My Documents\\Folder"));
    EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\folder\\A.TXT"), "alpha");
    // The folder has to be emptied first, since RemoveDirectoryW refuses one that still holds
    // files.
    ASSERT_TRUE(DeleteFileW(u"\\My Documents\\Folder\\a.txt"));
    ASSERT_TRUE(RemoveDirectoryW(u"\\My Documents\\FOLDER"));
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\Folder"), INVALID_FILE_ATTRIBUTES);
}

// Brackets the write time between two bounds rather than expecting an exact value, which would
// depend on the clock.
TEST_F(FilesTest, FileTimesFollowWrites) {
    WriteDeviceFile(kFile, "x");
    const HANDLE file = CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME creation{}, access{}, write{};
    ASSERT_TRUE(GetFileTime(file, &creation, &access, &write));
    CloseHandle(file);
    // Taken after the file was written, so it is an upper bound for the write time.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // A time above the Unix epoch shows that a real time was converted and the field was not left
    // at zero.
    EXPECT_GT(FileTimeToValue(write), kUnixEpochAsFileTime);
    EXPECT_LE(FileTimeToValue(write), FileTimeToValue(now));
    EXPECT_LE(FileTimeToValue(creation), FileTimeToValue(write));
    WIN32_FIND_DATAW data;
    FindClose(FindFirstFileW(kFile, &data));
    // The open handle and the folder search must report the same write time for the file.
    EXPECT_EQ(FileTimeToValue(data.ftLastWriteTime), FileTimeToValue(write));
}

}  // namespace
}  // namespace vsd::testing
