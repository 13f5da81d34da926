// Byte-range locks of files: open file description locks on the handle's host descriptor, so they hold
// between handles of one process and between processes, and go with the handle or its process.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/fs/file_object.h"

namespace vsd {
namespace {

// Far below the share-mode markers at the top of the host's offsets, which a lock must never touch.
constexpr ULONGLONG kLockLimit = ULONGLONG{1} << 62;

ULONGLONG Join(DWORD low, DWORD high) {
    return (ULONGLONG{high} << 32) | low;
}

// The range of a call, or false with the last error set when it cannot be locked on this device.
bool RangeOf(const OVERLAPPED* overlapped, DWORD length_low, DWORD length_high,
             FileObject::LockedRange* range) {
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    range->offset = Join(overlapped->Offset, overlapped->OffsetHigh);
    range->length = Join(length_low, length_high);
    if (range->offset >= kLockLimit || range->length > kLockLimit - range->offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

struct flock HostLock(short type, const FileObject::LockedRange& range) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(range.offset);
    lock.l_len = static_cast<off_t>(range.length);
    return lock;
}

}  // namespace
}  // namespace vsd

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD length_low, DWORD length_high,
                LPOVERLAPPED overlapped) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return FALSE;
    vsd::FileObject::LockedRange range{};
    if (!vsd::RangeOf(overlapped, length_low, length_high, &range))
        return FALSE;
    range.exclusive = flags & LOCKFILE_EXCLUSIVE_LOCK;
    if (range.length > 0) {
        // A host length of 0 would mean "to the end of the file": an empty range locks nothing.
        struct flock lock = vsd::HostLock((flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK, range);
        const int command = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
        int result;
        do {
            result = fcntl(object->fd(), command, &lock);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    std::lock_guard guard(object->locks_guard);
    object->locks.push_back(range);
    return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD, DWORD length_low, DWORD length_high, LPOVERLAPPED overlapped) {
    const auto object = vsd::LookupFile(file);
    if (!object)
        return FALSE;
    vsd::FileObject::LockedRange range{};
    if (!vsd::RangeOf(overlapped, length_low, length_high, &range))
        return FALSE;
    std::lock_guard guard(object->locks_guard);
    auto& locks = object->locks;
    const auto it = std::find_if(locks.begin(), locks.end(), [&](const vsd::FileObject::LockedRange& held) {
        return held.offset == range.offset && held.length == range.length;
    });
    if (it == locks.end()) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    locks.erase(it);
    if (range.length > 0) {
        struct flock lock = vsd::HostLock(F_UNLCK, range);
        fcntl(object->fd(), F_OFD_SETLK, &lock);
        // Ranges of this handle that overlap the one released keep their hold.
        for (const auto& held : locks) {
            if (held.length > 0 && held.offset < range.offset + range.length &&
                range.offset < held.offset + held.length) {
                struct flock again = vsd::HostLock(held.exclusive ? F_WRLCK : F_RDLCK, held);
                fcntl(object->fd(), F_OFD_SETLK, &again);
            }
        }
    }
    return TRUE;
}
