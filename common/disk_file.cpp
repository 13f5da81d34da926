/*
 * Drives one Win32 file through the handle that file_ owns. Open translates the packed mode word
 * into CreateFileW arguments, and Read, Write and the length operations then work at the handle's
 * single file pointer, so a Seek decides where the next transfer lands. SetLength and GetLength
 * are built from the seeking operations and move that pointer on the way. Close flushes before it
 * gives the handle up.
 */
#include "common/disk_file.h"

#include <memory>
#include <new>

#include "platform/fs/files.h"

namespace vsd {

namespace {

constexpr DWORD kAccessField = 0x0003;
constexpr DWORD kShareField = 0x0070;

}  // namespace

// A derived part is already gone here, so this is DiskFile's own Close whatever the table says.
DiskFile::~DiskFile() {
    DiskFile::Close();
}

BOOL DiskFile::Open(LPCWSTR path, DWORD mode) {
    if (!path)
        return FALSE;
    // Runs before the mode is checked, so even an Open refused for its mode leaves the object
    // closed rather than on the old file.
    Close();
    DWORD access = 0;
    switch (mode & kAccessField) {
        case OpenRead:
            access = GENERIC_READ;
            break;
        case OpenWrite:
            access = GENERIC_WRITE;
            break;
        case OpenReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            return FALSE;
    }
    DWORD share = 0;
    switch (mode & kShareField) {
        case 0:
        case ShareExclusive:
            share = 0;
            break;
        // These flags name what other openers are denied, while Win32 names what they are allowed,
        // hence the swap: denying writes means sharing reads.
        case ShareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case ShareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        case ShareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            return FALSE;
    }
    DWORD creation = OPEN_EXISTING;
    // Mode 0x1001 empties an existing file (CREATE_ALWAYS), and 0x3001 keeps its content
    // (OPEN_ALWAYS). OpenNoTruncate without OpenCreate changes nothing.
    if (mode & OpenCreate)
        creation = (mode & OpenNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    const HANDLE file = CreateFileW(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        GetLastError();  // fetched and dropped: callers only learn that the open failed
        return FALSE;
    }
    file_.Reset(file);
    return TRUE;
}

DWORD DiskFile::Seek(LONG distance, DWORD method) {
    return SetFilePointer(file_.get(), distance, nullptr, method);
}

DWORD DiskFile::SeekToEnd() {
    return Seek(0, FILE_END);
}

DWORD DiskFile::SeekToBegin() {
    return Seek(0, FILE_BEGIN);
}

DWORD DiskFile::GetPosition() {
    if (!file_)
        return 0;
    // Moving by 0 bytes from the current place reports the offset without changing it.
    const DWORD position = SetFilePointer(file_.get(), 0, nullptr, FILE_CURRENT);
    return position == INVALID_SET_FILE_POINTER ? 0 : position;
}

BOOL DiskFile::SetLength(DWORD length) {
    const DWORD current = GetLength();
    if (length <= current) {
        Seek(static_cast<LONG>(length), FILE_BEGIN);
        return SetEndOfFile(file_.get());
    }
    SeekToEnd();
    BOOL complete = FALSE;
    // The trailing () zeroes the block, and nothrow turns a lack of memory into a FALSE result
    // instead of an exception.
    const std::unique_ptr<BYTE[]> zeros(new (std::nothrow) BYTE[kGrowBlock]());
    if (zeros) {
        const DWORD growth = length - current;
        complete = TRUE;
        // Growing by 25000 bytes writes two full blocks (20480) here and the remaining 4520 below.
        for (DWORD block = 0; block < growth / kGrowBlock; ++block) {
            if (Write(zeros.get(), kGrowBlock) != kGrowBlock) {
                complete = FALSE;
                break;
            }
        }
        const DWORD rest = growth % kGrowBlock;
        if (complete && rest != 0 && Write(zeros.get(), rest) != rest)
            complete = FALSE;
    }
    // Also runs after an append that stopped early; `complete` still carries that failure to the
    // caller.
    Seek(static_cast<LONG>(length), FILE_BEGIN);
    SetEndOfFile(file_.get());
    return complete;
}

DWORD DiskFile::GetLength() {
    // A zero move reads the position, which must be saved before SeekToEnd overwrites it.
    const DWORD position = Seek(0, FILE_CURRENT);
    const DWORD length = SeekToEnd();
    Seek(static_cast<LONG>(position), FILE_BEGIN);
    return length;
}

DWORD DiskFile::Read(LPVOID buffer, DWORD count) {
    if (!file_ || !buffer || count == 0)
        return 0;
    DWORD done = 0;
    ReadFile(file_.get(), buffer, count, &done, nullptr);
    return done;
}

DWORD DiskFile::Write(LPCVOID buffer, DWORD count) {
    if (!file_ || !buffer || count == 0)
        return 0;
    DWORD done = 0;
    WriteFile(file_.get(), buffer, count, &done, nullptr);
    return done;
}

BOOL DiskFile::Flush() {
    if (!file_)
        return FALSE;
    return FlushFileBuffers(file_.get());
}

void DiskFile::Close() {
    if (file_)
        FlushFileBuffers(file_.get());
    file_.Reset();
}

}  // namespace vsd
