// What the device keeps about a file beyond its bytes: attributes and share modes.
//
// Attributes (read-only, hidden, system, archive) are a 32-bit little-endian value in the host file's
// extended attribute "user.vsd.attributes"; a file without it has none of them. They travel with renames and
// stay out of the way of host tools.
//
// Share modes are open file description (OFD) locks on the host file, one byte each at marker offsets far
// beyond any real data: every handle holds a shared lock on "open", and on "reads" / "writes" for its access
// and "denies read" / "denies write" for what its share mode leaves out. An opener tests the markers that
// conflict with it; the check and the taking are done under an exclusive lock on ROOT/run/fs.lock, so two
// processes never both pass. The locks belong to the handle's host descriptor: they go when the handle is
// closed or its process dies, and they never conflict with host programs, which take no such locks.
#pragma once

#include <sys/stat.h>

#include "platform/core/time.h"
#include "platform/core/types.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"

namespace vsd {

inline constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The kept attribute bits of an open host file or folder; 0 when none were set.
DWORD ReadKeptAttributes(int fd);
// Replaces them; false with the last error set when the host refuses.
bool WriteKeptAttributes(int fd, DWORD attributes);
// Kept bits of an entry of an open folder, opening it briefly without following links; 0 on any failure.
DWORD ReadKeptAttributesAt(int folder, const std::string& name);
// What GetFileAttributesW reports for an entry with the given kept bits.
DWORD ReportedAttributes(DWORD kept, bool is_directory);

// File times of a host status; creation falls back to the last change of contents when the host does not keep
// a birth time.
struct FileTimes {
    FILETIME creation;
    FILETIME last_access;
    FILETIME last_write;
};
FileTimes FileTimesAt(int folder, const std::string& name, const struct stat& info);
FileTimes FileTimesOf(int fd);

// The device-wide lock that orders every open, delete and rename of the device.
class DeviceFileLock {
  public:
    DeviceFileLock();  // blocks until held; a device without a run folder gets one
    ~DeviceFileLock();
    DeviceFileLock(const DeviceFileLock&) = delete;
    DeviceFileLock& operator=(const DeviceFileLock&) = delete;

  private:
    UniqueFd fd_;
};

// Under the device lock: fails with ERROR_SHARING_VIOLATION when an open with this access and share mode
// conflicts with a handle of the device; otherwise takes the markers on `fd` (opened for reading) and
// succeeds. A handle that neither reads nor writes takes none and conflicts with nothing.
bool TakeShareMarkers(int fd, DWORD access, DWORD share_mode);
// Under the device lock: whether any handle of the device has the file open. `fd` is a probe descriptor that
// holds no markers itself.
bool IsOpenOnDevice(int fd);

}  // namespace vsd
