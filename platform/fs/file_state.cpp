/*
 * Keeps device attributes in an extended attribute of the host file, and settles who may open,
 * delete or rename a file by one-byte locks on the file itself. A caller constructs DeviceFileLock
 * first, then passes its descriptor to TakeShareMarkers, or a separate probe descriptor to
 * IsOpenOnDevice, and keeps the lock until it has acted on the answer. Both questions go through
 * MarkerHeld, which sees the locks of other open file descriptions, in this process as well as in
 * others. The attribute and time functions share no state with the locks and work from the
 * descriptor or folder they are given.
 */
#include "platform/fs/file_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/fs/files.h"

namespace vsd {
namespace {

constexpr char kAttributesName[] = "user.vsd.attributes";

// Marker bytes of the share-mode locks, far beyond any file the device holds.
constexpr off_t kMarkerBase = INT64_MAX - 64;
constexpr off_t kOpenMarker = kMarkerBase;
constexpr off_t kReadsMarker = kMarkerBase + 1;
constexpr off_t kWritesMarker = kMarkerBase + 2;
constexpr off_t kDeniesReadMarker = kMarkerBase + 3;
constexpr off_t kDeniesWriteMarker = kMarkerBase + 4;

// The structure starts zeroed because the OFD lock commands require l_pid to be 0.
struct flock MarkerLock(short type, off_t marker) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = marker;
    lock.l_len = 1;
    return lock;
}

// Whether another open file description holds a lock on the marker byte.
bool MarkerHeld(int fd, off_t marker) {
    // The probe asks for a write lock because a read lock would not conflict with the shared locks
    // that HoldMarker takes. F_OFD_GETLK only asks and places nothing, so a descriptor opened for
    // reading is enough.
    struct flock probe = MarkerLock(F_WRLCK, marker);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return false;
    return probe.l_type != F_UNLCK;
}

bool HoldMarker(int fd, off_t marker) {
    struct flock lock = MarkerLock(F_RDLCK, marker);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

FILETIME ToFileTime(const statx_timestamp& t) {
    return UnixTimeToFileTime(t.tv_sec, static_cast<LONG>(t.tv_nsec));
}

FileTimes FromStatx(const struct statx& sx) {
    FileTimes times{};
    times.last_write = ToFileTime(sx.stx_mtime);
    times.last_access = ToFileTime(sx.stx_atime);
    times.creation = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : times.last_write;
    return times;
}

}  // namespace

// The value must be exactly four bytes; a missing, shorter or longer one counts as no attributes.
// Bytes 21 00 00 00 give 0x21, read-only plus archive.
DWORD ReadKeptAttributes(int fd) {
    std::uint8_t bytes[4] = {};
    if (fgetxattr(fd, kAttributesName, bytes, sizeof bytes) != sizeof bytes)
        return 0;
    const DWORD value =
        DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
    return value & kKeptAttributes;
}

bool WriteKeptAttributes(int fd, DWORD attributes) {
    attributes &= kKeptAttributes;
    // No bits left is stored as no attribute at all, so removing one that was never there
    // (ENODATA) is a success.
    if (attributes == 0) {
        if (fremovexattr(fd, kAttributesName) == 0 || errno == ENODATA)
            return true;
    } else {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(attributes), static_cast<std::uint8_t>(attributes >> 8),
            static_cast<std::uint8_t>(attributes >> 16), static_cast<std::uint8_t>(attributes >> 24)};
        if (fsetxattr(fd, kAttributesName, bytes, sizeof bytes, 0) == 0)
            return true;
    }
    if (errno == ENOTSUP) {
        SetLastError(ERROR_NOT_SUPPORTED);
    } else {
        SetLastErrorFromErrno(errno);
    }
    return false;
}

// O_NONBLOCK keeps a FIFO in the folder from hanging the open until a writer appears.
DWORD ReadKeptAttributesAt(int folder, const std::string& name) {
    const UniqueFd fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd.valid() ? ReadKeptAttributes(fd.get()) : 0;
}

// FILE_ATTRIBUTE_NORMAL is reported only on its own: a plain file without kept bits gets it, a
// folder does not.
DWORD ReportedAttributes(DWORD kept, bool is_directory) {
    kept &= kKeptAttributes;
    if (is_directory)
        return kept | FILE_ATTRIBUTE_DIRECTORY;
    return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

FileTimes FileTimesAt(int folder, const std::string& name, const struct stat& info) {
    // An empty name asks for the times of the folder descriptor itself. If statx fails, the times
    // come from the caller's `info`, which has no birth time.
    struct statx sx {};
    if (statx(folder, name.empty() ? "" : name.c_str(),
              (name.empty() ? AT_EMPTY_PATH : 0) | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &sx) == 0) {
        return FromStatx(sx);
    }
    FileTimes times{};
    times.last_write = UnixTimeToFileTime(info.st_mtim.tv_sec, static_cast<LONG>(info.st_mtim.tv_nsec));
    times.last_access = UnixTimeToFileTime(info.st_atim.tv_sec, static_cast<LONG>(info.st_atim.tv_nsec));
    times.creation = times.last_write;
    return times;
}

FileTimes FileTimesOf(int fd) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0)
        return FromStatx(sx);
    return FileTimes{};
}

DeviceFileLock::DeviceFileLock() {
    const auto run = DeviceRunDir();
    const auto path = (run / "fs.lock").string();
    fd_ = UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_.valid() && errno == ENOENT && DeviceExists()) {
        std::error_code ec;
        std::filesystem::create_directory(run, ec);
        fd_ = UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    }
    // Without a lock file there is no device to protect: the call that follows fails on its own.
    if (fd_.valid()) {
        // A signal can interrupt the wait, so EINTR tries again; otherwise the caller would go on
        // without the lock.
        while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

DeviceFileLock::~DeviceFileLock() {
    if (fd_.valid())
        flock(fd_.get(), LOCK_UN);
}

bool TakeShareMarkers(int fd, DWORD access, DWORD share_mode) {
    const bool reads = access & GENERIC_READ;
    const bool writes = access & GENERIC_WRITE;
    if (!reads && !writes)
        return true;  // a handle for the attributes only stays out of sharing altogether
    const bool denies_read = !(share_mode & FILE_SHARE_READ);
    const bool denies_write = !(share_mode & FILE_SHARE_WRITE);
    // The test runs both ways: our access against what others deny, and what we deny against the
    // access others have. With a reader open that shares only reading, a second such reader
    // passes, but a writer meets its "denies write" marker and fails.
    if ((reads && MarkerHeld(fd, kDeniesReadMarker)) || (writes && MarkerHeld(fd, kDeniesWriteMarker)) ||
        (denies_read && MarkerHeld(fd, kReadsMarker)) || (denies_write && MarkerHeld(fd, kWritesMarker))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    // If one of these fails, the markers already taken stay on `fd` until it is closed, so the
    // caller must drop the descriptor.
    const bool held = HoldMarker(fd, kOpenMarker) && (!reads || HoldMarker(fd, kReadsMarker)) &&
                      (!writes || HoldMarker(fd, kWritesMarker)) &&
                      (!denies_read || HoldMarker(fd, kDeniesReadMarker)) &&
                      (!denies_write || HoldMarker(fd, kDeniesWriteMarker));
    if (!held)
        SetLastErrorFromErrno(errno);
    return held;
}

bool IsOpenOnDevice(int fd) {
    return MarkerHeld(fd, kOpenMarker);
}

}  // namespace vsd
