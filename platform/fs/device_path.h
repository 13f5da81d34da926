// The one mapping from device paths to the host: every file function, the module loader and the device tool
// go through ResolveDevicePath, so the rules of the device's names hold everywhere.
//
// The walk opens each folder relative to the one before it without following links, so a link anywhere on the
// way (or at the end) is refused instead of being followed out of the device; so are sockets, pipes and
// device nodes. A component that is not present under its exact name is looked for without regard to case.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

// Owns one host file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Detach()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Detach();

  private:
    int fd_ = -1;
};

// An open listing of a host folder, closed on every path out.
struct CloseListing {
    void operator()(DIR* dir) const { closedir(dir); }
};
using FolderListing = std::unique_ptr<DIR, CloseListing>;
// Lists the folder open as `folder` (which stays open); null when it cannot be listed.
FolderListing ListFolder(int folder);

// Checks the shape of a device path and splits it into its components (empty for the root). Fails with the
// last error set: ERROR_INVALID_PARAMETER for null, ERROR_PATH_NOT_FOUND for an empty path,
// ERROR_FILENAME_EXCED_RANGE when it does not fit MAX_PATH with its terminator or a name is too long for the
// host, ERROR_BAD_PATHNAME for "." or ".." components, ERROR_INVALID_NAME for a character no name may hold
// (control characters and < > : " | ? *; with `allow_wildcards_last`, ? and * are allowed in the last
// component).
std::optional<std::vector<WString>> SplitDevicePath(LPCWSTR path, bool allow_wildcards_last = false);

// A device path resolved on the host.
struct ResolvedPath {
    UniqueFd folder;   // the folder that holds the last component (the device root for "\")
    std::string name;  // host name of the last component: as found, or as given when absent; empty for "\"
    std::string host_path;  // absolute host path, for messages and dlopen
    bool exists = false;    // the last component exists (always true for "\")
    struct stat info {};    // its host status when it exists

    bool IsRoot() const { return name.empty(); }
    bool IsDirectory() const { return exists && S_ISDIR(info.st_mode); }
    // The device path as found on the host (letter case of existing components).
    WString device_path;
    // Below "\Storage Card": the card's host folder and capacity (0: unlimited); empty elsewhere.
    std::string card_folder;
    std::uint64_t card_capacity = 0;
};

// Resolves every folder of the path; the last component may be absent. Below "\Storage Card" the walk
// continues in the inserted card's host folder (platform/fs/storage_card.h). Fails with the last error set:
// the errors of SplitDevicePath, ERROR_PATH_NOT_FOUND when a folder on the way is missing, is a file or there
// is no device, ERROR_ACCESS_DENIED for a link or special file on the way or at the end.
std::optional<ResolvedPath> ResolveDevicePath(LPCWSTR path);

// Finds `name` in an open folder: under its exact spelling, else the first host entry (in byte order) that
// matches it without regard to case. Fills the host name and its status (links are not followed); false with
// errno set (ENOENT when there is no such entry).
bool FindDeviceEntry(int folder, WStringView name, std::string* host_name, struct stat* info);

// Opens the device's root folder; invalid (and ERROR_PATH_NOT_FOUND) when there is no device.
UniqueFd OpenDeviceRoot();

// Whether a host name matches a device name as the device compares names.
bool SameDeviceName(std::string_view host_name, WStringView device_name);

// Whether a name matches a pattern of * (any run of characters) and ? (one character), without regard to
// case; a pattern that ends in ".*" also matches the name without an extension, so "*.*" matches every name.
bool MatchesWildcards(WStringView pattern, WStringView name);

// The device path of a host file below ROOT/fs ("\Windows\Quillon.exe"); empty when it lies outside the
// device.
WString HostToDevicePath(const std::filesystem::path& host_path);

// Sets the last error for a failed host call, from errno.
void SetLastErrorFromErrno(int error);

}  // namespace vsd
