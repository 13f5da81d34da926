// Files and folders of the device over the host file system; see file_state.h for attributes and share modes.
#include "platform/fs/files.h"
#include "platform/fs/stream_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fs/device_path.h"
#include "platform/fs/file_object.h"
#include "platform/fs/file_state.h"
#include "platform/fs/storage_card.h"

namespace vsd {

// The returned shared pointer keeps the descriptor open for the whole call, even if another thread
// closes the handle meanwhile.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    auto file = LookupHandleAs<FileObject>(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Only growth of the file counts against the card; overwriting existing bytes costs nothing. With
// size 100, position 90, count 50 and 25 bytes of room, the write would end at 140 and grow the
// file by 40, which is 15 too many, so 35 bytes fit.
DWORD FileObject::BytesThatFit(DWORD count) const {
    if (card_folder_.empty())
        return count;
    struct stat info {};
    const off_t position = lseek(fd_.get(), 0, SEEK_CUR);
    // When the position or size cannot be read, no limit is applied here and the write itself
    // reports any error.
    if (position < 0 || fstat(fd_.get(), &info) != 0)
        return count;
    const auto end = static_cast<std::uint64_t>(position) + count;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t growth = end > size ? end - size : 0;
    const std::uint64_t used = StorageCardUsedBytes({card_folder_, card_capacity_});
    // A card already filled beyond its capacity has no room; the test keeps the unsigned
    // subtraction from wrapping.
    const std::uint64_t room = used < card_capacity_ ? card_capacity_ - used : 0;
    if (growth <= room)
        return count;
    // A position past the end makes the gap count as growth too. With size 100, position 200,
    // count 50 and 80 bytes of room, growth is 150 and the excess of 70 exceeds the count, so
    // nothing fits.
    return growth - room >= count ? 0 : static_cast<DWORD>(count - (growth - room));
}

namespace {

// Checks a ReadFile or WriteFile call: the handle, the arguments and the handle's access; clears the count.
std::shared_ptr<FileObject> BeginTransfer(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done,
                                          LPVOID overlapped, bool writes) {
    // The count is cleared before any check, so a refused call also leaves 0 in it.
    if (done)
        *done = 0;
    auto file = LookupFile(handle);
    if (!file)
        return nullptr;
    // Transfers run synchronously at the file's own position, so an overlapped request is refused.
    // A null buffer is accepted only with a count of 0.
    if (overlapped || (!buffer && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(writes ? file->can_write() : file->can_read())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return file;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL FailFromErrno() {
    SetLastErrorFromErrno(errno);
    return FALSE;
}

// Opens an existing entry of a resolved path for reading its state, without following links or blocking.
UniqueFd OpenProbe(const ResolvedPath& path) {
    // The descriptor is a new open file description without markers, which is what IsOpenOnDevice
    // needs. Opening "." reaches the root folder itself.
    return UniqueFd(openat(path.folder.get(), path.IsRoot() ? "." : path.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Resolves a path whose last component must exist: ERROR_FILE_NOT_FOUND otherwise.
std::optional<ResolvedPath> ResolveExisting(LPCWSTR path) {
    auto resolved = ResolveDevicePath(path);
    if (resolved && !resolved->exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    return resolved;
}

bool IsReadOnly(const ResolvedPath& path) {
    if (path.IsRoot())
        return false;
    return ReadKeptAttributesAt(path.folder.get(), path.name) & FILE_ATTRIBUTE_READONLY;
}

// An inode number is unique only within one host file system, so the device number has to match as
// well.
bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Resolves the path, opens or creates the host file, takes the share markers and wraps the
// descriptor in a handle, all under one device lock. The order of checks matters: nothing in an
// existing file changes until the read-only and sharing tests have passed.
HANDLE OpenFile(LPCWSTR path, DWORD access, DWORD share_mode, DWORD disposition, DWORD attributes) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Declared before `fd`, so on a failed open the descriptor and its markers go before the lock
    // is released.
    const DeviceFileLock lock;
    auto resolved = ResolveDevicePath(path);
    if (!resolved)
        return INVALID_HANDLE_VALUE;
    if (resolved->IsRoot() || resolved->IsDirectory()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const bool existed = resolved->exists;
    // CREATE_ALWAYS empties the file whatever access the handle gets.
    const int host_access = (access & GENERIC_WRITE) || disposition == CREATE_ALWAYS ? O_RDWR : O_RDONLY;
    const int folder = resolved->folder.get();
    const char* name = resolved->name.c_str();
    UniqueFd fd;
    if (existed) {
        if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // O_NONBLOCK lets the open return even if the entry is a FIFO, so that the check for a
        // regular file below can refuse it.
        fd = UniqueFd(openat(folder, name, host_access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd.valid() || fstat(fd.get(), &info) != 0) {
            SetLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        if (!S_ISREG(info.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const bool replaces = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        // Read-only blocks emptying the file as well as writing it, so CREATE_ALWAYS is refused
        // even with read access only.
        if ((ReadKeptAttributes(fd.get()) & FILE_ATTRIBUTE_READONLY) &&
            ((access & GENERIC_WRITE) || replaces)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Must come before ftruncate: an opener that loses the sharing test must not have emptied
        // a file others are using.
        if (!TakeShareMarkers(fd.get(), access, share_mode))
            return INVALID_HANDLE_VALUE;
        if (replaces && ftruncate(fd.get(), 0) != 0) {
            SetLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == CREATE_ALWAYS)
            WriteKeptAttributes(fd.get(), attributes | FILE_ATTRIBUTE_ARCHIVE);
    } else {
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Host programs do not take the device lock, so O_EXCL makes the open fail if one of them
        // created the name after the path was resolved.
        fd = UniqueFd(openat(folder, name, host_access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd.valid()) {
            SetLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        // A host without extended attributes still gets the file, only without its attributes.
        WriteKeptAttributes(fd.get(), attributes | FILE_ATTRIBUTE_ARCHIVE);
        // The file was created by this call, so a failed open removes it again.
        if (!TakeShareMarkers(fd.get(), access, share_mode)) {
            unlinkat(folder, name, 0);
            return INVALID_HANDLE_VALUE;
        }
    }
    // O_NONBLOCK was only wanted for the open; the handle's later reads and writes use the
    // ordinary blocking mode.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // The last error is set on success too: it is how a caller of CREATE_ALWAYS or OPEN_ALWAYS
    // learns whether the file was already there.
    const bool reports_existing = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    // The card folder is passed on only for a card with a capacity; an empty one tells
    // BytesThatFit to apply no limit.
    return InsertHandle(std::make_shared<FileObject>(
        std::move(fd), access, resolved->card_capacity != 0 ? resolved->card_folder : std::string(),
        resolved->card_capacity));
}

}  // namespace
}  // namespace vsd

using vsd::DeviceFileLock;
using vsd::ResolveDevicePath;
using vsd::UniqueFd;

HANDLE CreateFileW(LPCWSTR path, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flags_and_attributes, HANDLE) {
    // Stream device names are tested first, so they never reach path resolution, the device lock
    // or the share markers.
    if (vsd::IsStreamDeviceName(path))
        return vsd::OpenStreamDevice(path, desired_access);
    // Only the kept attribute bits pass; FILE_FLAG_ values in the same argument are dropped.
    return vsd::OpenFile(path, desired_access, share_mode, disposition,
                         flags_and_attributes & vsd::kKeptAttributes);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytes_read, LPVOID overlapped) {
    const auto object = vsd::BeginTransfer(file, buffer, count, bytes_read, overlapped, false);
    if (!object)
        return FALSE;
    DWORD done = 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // A host read may return less than asked, so it is repeated until the count is reached or the
    // file ends. Reaching the end is a success with a short count: asking for 100 bytes with 30
    // left returns TRUE and 30, and the next call TRUE and 0.
    while (done < count) {
        const ssize_t n = read(object->fd(), bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return vsd::FailFromErrno();
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytes_read)
        *bytes_read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD bytes_written, LPVOID overlapped) {
    const auto object = vsd::BeginTransfer(file, buffer, count, bytes_written, overlapped, true);
    if (!object)
        return FALSE;
    DWORD done = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // The room is measured once, before the first byte is written, because the loop itself moves
    // the position and grows the file.
    const DWORD fits = object->BytesThatFit(count);
    while (done < fits) {
        const ssize_t n = write(object->fd(), bytes + done, fits - done);
        if (n < 0 && errno == EINTR)
            continue;
        // The bytes written before the failure are still reported, since they are in the file and
        // the position has moved past them.
        if (n <= 0) {
            if (bytes_written)
                *bytes_written = done;
            return n == 0 ? vsd::Fail(ERROR_DISK_FULL) : vsd::FailFromErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (bytes_written)
        *bytes_written = done;
    // A write cut short by the card's capacity stores what fits, reports that count and still
    // fails. If 35 of 50 bytes fit, the caller gets FALSE, ERROR_DISK_FULL and a count of 35.
    return fits == count ? TRUE : vsd::Fail(ERROR_DISK_FULL);
}

// Works out the target as a signed 64-bit offset from the chosen base, checks it, then seeks. A
// high half of -1 with a low half of -10 joins to 0xFFFFFFFFFFFFFFF6, which is -10; without a high
// half the low one is sign-extended by itself.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return INVALID_SET_FILE_POINTER;
    const auto fail = [](DWORD error) {
        SetLastError(error);
        return INVALID_SET_FILE_POINTER;
    };
    // The 64-bit distance: the high half, when given, supplies the upper 32 bits of a two's complement value.
    const std::int64_t move =
        distance_high ? static_cast<std::int64_t>(
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
                            static_cast<std::uint32_t>(distance))
                      : std::int64_t{distance};
    off_t base = 0;
    if (method == FILE_CURRENT) {
        base = lseek(object->fd(), 0, SEEK_CUR);
    } else if (method == FILE_END) {
        base = lseek(object->fd(), 0, SEEK_END);
    } else if (method != FILE_BEGIN) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (base < 0)
        return fail(ERROR_INVALID_HANDLE);
    // Position 0 is the lowest target: from 5, a move of -5 is accepted and -6 fails.
    if (move < 0 && base < -move)
        return fail(ERROR_NEGATIVE_SEEK);
    // The limit is tested by subtraction because adding first could overflow. It also keeps
    // positions far below the share-mode marker bytes.
    if (move > 0 && base > INT64_MAX / 2 - move)
        return fail(ERROR_INVALID_PARAMETER);
    const std::int64_t target = base + move;
    // Without a high half the result has to fit the return value, and 0xFFFFFFFF is excluded
    // because it is INVALID_SET_FILE_POINTER.
    if (!distance_high && target > 0xFFFFFFFE)
        return fail(ERROR_INVALID_PARAMETER);
    if (lseek(object->fd(), target, SEEK_SET) < 0) {
        vsd::SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high)
        *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    // With a high half, a valid position can have 0xFFFFFFFF as its low half; the cleared last
    // error tells it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

BOOL SetEndOfFile(HANDLE file) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return FALSE;
    if (!object->can_write())
        return vsd::Fail(ERROR_ACCESS_DENIED);
    // The file's current position becomes its size, so this either cuts the file or extends it
    // with bytes that read as zero. The position itself does not move.
    const off_t position = lseek(object->fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->fd(), position) != 0)
        return vsd::FailFromErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return FALSE;
    if (!object->can_write())
        return vsd::Fail(ERROR_ACCESS_DENIED);
    // fdatasync waits for the contents and the metadata needed to read them back, such as a new
    // size, but not for the file times.
    if (fdatasync(object->fd()) != 0)
        return vsd::FailFromErrno();
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return INVALID_FILE_SIZE;
    struct stat info {};
    if (fstat(object->fd(), &info) != 0) {
        vsd::SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    // The size is split into halves: 0x100000010 gives a high part of 1 and returns 0x10.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size_high)
        *size_high = static_cast<DWORD>(size >> 32);
    // A low half of 0xFFFFFFFF looks like INVALID_FILE_SIZE, so success is marked in the last
    // error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return FALSE;
    const vsd::FileTimes times = vsd::FileTimesOf(object->fd());
    if (creation)
        *creation = times.creation;
    if (last_access)
        *last_access = times.last_access;
    if (last_write)
        *last_write = times.last_write;
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    // Held through the unlink, so no device open can slip in between the test for open handles and
    // the removal.
    const DeviceFileLock lock;
    const auto resolved = vsd::ResolveExisting(path);
    if (!resolved)
        return FALSE;
    if (resolved->IsRoot() || resolved->IsDirectory())
        return vsd::Fail(ERROR_ACCESS_DENIED);
    const UniqueFd probe = vsd::OpenProbe(*resolved);
    if (!probe.valid())
        return vsd::FailFromErrno();
    if (vsd::ReadKeptAttributes(probe.get()) & FILE_ATTRIBUTE_READONLY)
        return vsd::Fail(ERROR_ACCESS_DENIED);
    // The probe is its own file description, so handles of this same process count as open too.
    if (vsd::IsOpenOnDevice(probe.get()))
        return vsd::Fail(ERROR_SHARING_VIOLATION);
    if (unlinkat(resolved->folder.get(), resolved->name.c_str(), 0) != 0)
        return vsd::FailFromErrno();
    return TRUE;
}

// Built on the public calls, which take the device lock themselves. It must not hold that lock
// around them: flock treats each opening of the lock file separately, so the thread would wait for
// itself.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
    // Sharing only reading means the copy fails while someone has the source open for writing, and
    // no writer can open it during the copy.
    const HANDLE source =
        CreateFileW(existing, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return FALSE;
    const auto source_file = vsd::LookupFile(source);
    const DWORD attributes = vsd::ReadKeptAttributes(source_file->fd());
    // If both paths name the same file, the source handle's denial of writing makes this open fail
    // before anything is emptied. A copied read-only bit does not hinder the writes below, since
    // access is settled when the handle is opened.
    const HANDLE copy = CreateFileW(target, GENERIC_WRITE, 0, nullptr,
                                    fail_if_exists ? CREATE_NEW : CREATE_ALWAYS, attributes, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        // Saved first, because closing the source could change the last error.
        const DWORD error = GetLastError();
        CloseHandle(source);
        return vsd::Fail(error);
    }
    std::uint8_t buffer[64 * 1024];
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(source, buffer, sizeof buffer, &got, nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0)
            break;
        if (!WriteFile(copy, buffer, got, &put, nullptr)) {
            error = GetLastError();
            break;
        }
    }
    // The times are copied after the last write, which would otherwise set the modification time
    // again.
    if (error == ERROR_SUCCESS) {
        struct stat info {};
        fstat(source_file->fd(), &info);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        futimens(vsd::LookupFile(copy)->fd(), times);
    }
    // Both handles are closed before the cleanup below: DeleteFileW refuses a file whose open
    // marker is still held.
    CloseHandle(source);
    CloseHandle(copy);
    if (error != ERROR_SUCCESS) {
        // A partial copy is worth nothing; the copied read-only bit must not keep it.
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(target);
        return vsd::Fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) {
    return MoveFileExW(existing, target, 0);
}

// Sorts the target into three cases under one device lock: a free name, the source itself, or
// another file to replace. The tests on both files come before the single host rename, so a
// refused move changes nothing.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
    if (flags & ~MOVEFILE_REPLACE_EXISTING)
        return vsd::Fail(ERROR_INVALID_PARAMETER);
    const DeviceFileLock lock;
    const auto source = vsd::ResolveExisting(existing);
    if (!source)
        return FALSE;
    if (source->IsRoot())
        return vsd::Fail(ERROR_ACCESS_DENIED);
    const auto destination = ResolveDevicePath(target);
    if (!destination)
        return FALSE;
    if (destination->IsRoot())
        return vsd::Fail(ERROR_ALREADY_EXISTS);
    // The target may resolve to the source when the two differ only in letter case; that must not
    // count as an existing target.
    const bool same_entry = destination->exists && vsd::SameEntry(source->info, destination->info);
    // Only a file can replace a file. If either side is a folder, an existing target fails even
    // with MOVEFILE_REPLACE_EXISTING.
    const bool replace = destination->exists && !same_entry && (flags & MOVEFILE_REPLACE_EXISTING) &&
                         !source->IsDirectory() && !destination->IsDirectory();
    if (destination->exists && !same_entry && !replace)
        return vsd::Fail(ERROR_ALREADY_EXISTS);
    if (replace) {
        const UniqueFd old_file = vsd::OpenProbe(*destination);
        if (!old_file.valid())
            return vsd::FailFromErrno();
        if (vsd::ReadKeptAttributes(old_file.get()) & FILE_ATTRIBUTE_READONLY)
            return vsd::Fail(ERROR_ACCESS_DENIED);
        if (vsd::IsOpenOnDevice(old_file.get()))
            return vsd::Fail(ERROR_SHARING_VIOLATION);
    }
    // Folders are skipped because share markers are only ever taken on regular files.
    if (!source->IsDirectory()) {
        const UniqueFd probe = vsd::OpenProbe(*source);
        if (!probe.valid())
            return vsd::FailFromErrno();
        if (vsd::IsOpenOnDevice(probe.get()))
            return vsd::Fail(ERROR_SHARING_VIOLATION);
    }
    if (same_entry) {
        // Only the letter case changes, or nothing at all. The target's name is the one asked for.
        const auto requested = vsd::SplitDevicePath(target);
        const std::string new_name = vsd::ToUtf8(requested->back());
        if (new_name == source->name)
            return TRUE;
        if (renameat(source->folder.get(), source->name.c_str(), destination->folder.get(),
                     new_name.c_str()) != 0) {
            return vsd::FailFromErrno();
        }
        return TRUE;
    }
    // Without permission to replace, RENAME_NOREPLACE makes the host refuse if a host program
    // created the target since it was resolved. With it, the rename swaps the old file out in one
    // step.
    if (renameat2(source->folder.get(), source->name.c_str(), destination->folder.get(),
                  destination->name.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
        // A folder cannot move into itself.
        return errno == EINVAL ? vsd::Fail(ERROR_ACCESS_DENIED) : vsd::FailFromErrno();
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    const DeviceFileLock lock;
    const auto resolved = ResolveDevicePath(path);
    if (!resolved)
        return FALSE;
    if (resolved->exists)
        return vsd::Fail(ERROR_ALREADY_EXISTS);
    // Creates just the last component, inside the folder the path resolved to.
    if (mkdirat(resolved->folder.get(), resolved->name.c_str(), 0755) != 0)
        return vsd::FailFromErrno();
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    const DeviceFileLock lock;
    const auto resolved = vsd::ResolveExisting(path);
    if (!resolved)
        return FALSE;
    if (resolved->IsRoot())
        return vsd::Fail(ERROR_ACCESS_DENIED);
    if (!resolved->IsDirectory())
        return vsd::Fail(ERROR_DIRECTORY);
    // As with a file, the read-only bit protects a folder from removal.
    if (vsd::IsReadOnly(*resolved))
        return vsd::Fail(ERROR_ACCESS_DENIED);
    if (unlinkat(resolved->folder.get(), resolved->name.c_str(), AT_REMOVEDIR) != 0) {
        // Hosts may report a folder with entries as either ENOTEMPTY or EEXIST; both mean the same
        // to the caller.
        return vsd::Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    const auto resolved = vsd::ResolveExisting(path);
    if (!resolved)
        return INVALID_FILE_ATTRIBUTES;
    // The root is reported as a plain folder without looking for kept bits, in line with
    // SetFileAttributesW, which refuses to set them there.
    if (resolved->IsRoot())
        return FILE_ATTRIBUTE_DIRECTORY;
    return vsd::ReportedAttributes(vsd::ReadKeptAttributesAt(resolved->folder.get(), resolved->name),
                                   resolved->IsDirectory());
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    const auto resolved = vsd::ResolveExisting(path);
    if (!resolved)
        return FALSE;
    if (resolved->IsRoot())
        return vsd::Fail(ERROR_ACCESS_DENIED);
    const UniqueFd probe = vsd::OpenProbe(*resolved);
    if (!probe.valid())
        return vsd::FailFromErrno();
    // A descriptor opened for reading is enough, because the host checks permission on the file
    // and not the descriptor's mode. Bits outside the kept four are ignored, so
    // FILE_ATTRIBUTE_NORMAL alone clears them all.
    return vsd::WriteKeptAttributes(probe.get(), attributes) ? TRUE : FALSE;
}
