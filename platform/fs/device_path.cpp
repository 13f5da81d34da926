/*
 * Turns a device path into an open host folder plus the host name of the last component, and turns
 * host paths back into device paths. SplitDevicePath judges the text alone; ResolveDevicePath then
 * walks the components from the device root, asking FindDeviceEntry for each one and keeping only
 * the folder reached so far open. Inside the lookup a failure is reported through errno, and the
 * walk translates it into the last error its callers see. UniqueFd carries each descriptor, so an
 * early return closes whatever the walk had opened.
 */
#include "platform/fs/device_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/fs/storage_card.h"

namespace vsd {
namespace {

constexpr std::size_t kHostNameMax = 255;  // bytes of one name on the host (NAME_MAX)

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// Separators need no case here, since SplitDevicePath has already cut the path at them.
bool IsForbiddenInName(WCHAR c, bool allow_wildcards) {
    if (c < 0x20)
        return true;
    switch (c) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
            return true;
        case u'?':
        case u'*':
            return !allow_wildcards;
        default:
            return false;
    }
}

std::optional<ResolvedPath> Fail(DWORD error) {
    SetLastError(error);
    return std::nullopt;
}

// The status passed in describes a link itself, not its target, so a link is neither a regular
// file nor a folder and is turned away here.
bool IsPlainEntry(const struct stat& info) {
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

}  // namespace

FolderListing ListFolder(int folder) {
    // Opening "." gives the listing its own read position and its own descriptor. A duplicate of
    // the caller's descriptor would share the position, and closedir would close the caller's
    // folder if it were handed over directly.
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return nullptr;
    DIR* dir = fdopendir(listing);
    // fdopendir takes over the descriptor only when it succeeds, so on failure it must be closed
    // here.
    if (!dir)
        close(listing);
    return FolderListing(dir);
}

// Tries the exact spelling first, which costs one host call, and reads the whole folder only when
// that name is absent. An exact match therefore wins over others that differ in case.
bool FindDeviceEntry(int folder, WStringView name, std::string* host_name, struct stat* info) {
    const std::string exact = ToUtf8(name);
    if (fstatat(folder, exact.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0) {
        *host_name = exact;
        return true;
    }
    // Only a missing name is worth a scan; any other error goes to the caller with errno as it
    // stands.
    if (errno != ENOENT)
        return false;
    const FolderListing dir = ListFolder(folder);
    if (!dir)
        return false;
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        // The host lists entries in no fixed order, so the smallest match is kept to make the
        // answer repeatable. With "TOOLS" and "tools" present, a request for "Tools" gives
        // "TOOLS", since capitals sort first. The name is copied because the next readdir may
        // overwrite the entry.
        if ((best.empty() || candidate < best) && SameDeviceName(candidate, name))
            best = candidate;
    }
    // An entry that disappears between the scan and this status call counts as not found.
    if (best.empty() || fstatat(folder, best.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
        errno = ENOENT;
        return false;
    }
    *host_name = std::move(best);
    return true;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.Detach();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        close(fd_);
}

// Hands the descriptor to the caller, who must close it. Both moves rely on the -1 left behind,
// which keeps the source's destructor from closing it too.
int UniqueFd::Detach() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void SetLastErrorFromErrno(int error) {
    switch (error) {
        case 0:
            SetLastError(ERROR_SUCCESS);
            break;
        case ENOENT:
            SetLastError(ERROR_FILE_NOT_FOUND);
            break;
        case ENOTDIR:
            SetLastError(ERROR_PATH_NOT_FOUND);
            break;
        case EEXIST:
            SetLastError(ERROR_ALREADY_EXISTS);
            break;
        case ENOTEMPTY:
            SetLastError(ERROR_DIR_NOT_EMPTY);
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            SetLastError(ERROR_DISK_FULL);
            break;
        case ENAMETOOLONG:
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            break;
        case EMFILE:
        case ENFILE:
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            break;
        case ENOMEM:
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            break;
        case EBADF:
            SetLastError(ERROR_INVALID_HANDLE);
            break;
        case EINVAL:
            SetLastError(ERROR_INVALID_PARAMETER);
            break;
        case EIO:
            SetLastError(ERROR_WRITE_FAULT);
            break;
        default:  // EACCES, EPERM, EROFS, ELOOP, EISDIR, EBUSY, ...
            SetLastError(ERROR_ACCESS_DENIED);
            break;
    }
}

bool SameDeviceName(std::string_view host_name, WStringView device_name) {
    return EqualsNoCase(FromUtf8(host_name), device_name);
}

std::optional<std::vector<WString>> SplitDevicePath(LPCWSTR path, bool allow_wildcards_last) {
    const auto fail = [](DWORD error) -> std::optional<std::vector<WString>> {
        SetLastError(error);
        return std::nullopt;
    };
    if (!path)
        return fail(ERROR_INVALID_PARAMETER);
    const WStringView text(path);
    if (text.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    if (text.size() >= MAX_PATH)
        return fail(ERROR_FILENAME_EXCED_RANGE);

    std::vector<WString> parts;
    std::size_t start = 0;
    // Empty stretches are dropped, so leading, doubled and trailing separators do not matter:
    // "\Windows\\Temp\" gives "Windows" and "Temp". A path of separators alone gives no parts,
    // which stands for the root.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const WString& part = parts[i];
        if (part == u"." || part == u"..")
            return fail(ERROR_BAD_PATHNAME);
        const bool wildcards = allow_wildcards_last && i + 1 == parts.size();
        for (const WCHAR c : part) {
            if (IsForbiddenInName(c, wildcards))
                return fail(ERROR_INVALID_NAME);
        }
        // The host counts bytes, not characters: 100 characters of three UTF-8 bytes each make 300
        // bytes and are refused.
        if (ToUtf8(part).size() > kHostNameMax)
            return fail(ERROR_FILENAME_EXCED_RANGE);
    }
    return parts;
}

UniqueFd OpenDeviceRoot() {
    UniqueFd root(open(DeviceFileSystemRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        SetLastError(ERROR_PATH_NOT_FOUND);
    return root;
}

std::optional<ResolvedPath> ResolveDevicePath(LPCWSTR path) {
    auto parts = SplitDevicePath(path);
    if (!parts)
        return std::nullopt;
    ResolvedPath result;
    result.folder = OpenDeviceRoot();
    if (!result.folder.valid())
        return std::nullopt;
    result.host_path = DeviceFileSystemRoot().string();

    // The root has no parent to hold it, so the folder is the root itself and the name stays
    // empty, which is what IsRoot tests.
    if (parts->empty()) {
        result.exists = true;
        if (fstat(result.folder.get(), &result.info) != 0)
            return Fail(ERROR_PATH_NOT_FOUND);
        result.device_path.assign(1, u'\\');
        return result;
    }

    for (std::size_t i = 0; i < parts->size(); ++i) {
        const bool last = i + 1 == parts->size();
        std::string host_name;
        struct stat info {};
        const bool found = FindDeviceEntry(result.folder.get(), (*parts)[i], &host_name, &info);
        // An absent name is not yet an error, as it is allowed in the last place; what it means is
        // decided below.
        if (!found && errno != ENOENT) {
            SetLastErrorFromErrno(errno);
            return std::nullopt;
        }
        if (found && !IsPlainEntry(info))
            return Fail(ERROR_ACCESS_DENIED);
        result.host_path += '/';
        result.host_path += found ? host_name : ToUtf8((*parts)[i]);
        const WString shown = found ? FromUtf8(host_name) : (*parts)[i];
        result.device_path.append(u"\\").append(shown);
        // Stops before opening the last component, so the folder stays its parent and callers can
        // create, open or delete the name relative to it.
        if (last) {
            result.exists = found;
            result.info = info;
            result.name = found ? std::move(host_name) : ToUtf8((*parts)[i]);
            break;
        }
        if (!found || !S_ISDIR(info.st_mode))
            return Fail(ERROR_PATH_NOT_FOUND);
        // Without a card, a folder of that name is an ordinary folder of the device, as on the phone.
        const auto card =
            i == 0 && EqualsNoCase((*parts)[0], kStorageCardFolder) ? InsertedStorageCard() : std::nullopt;
        // The walk moves to the card: host_path starts again at the card's folder while
        // device_path keeps "\Storage Card". This is reached only when more components follow, so
        // "\Storage Card" alone resolves to the device's own folder entry.
        if (card) {
            UniqueFd folder(open(card->host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder.valid())
                return Fail(ERROR_PATH_NOT_FOUND);  // the card's folder has gone from the host
            result.folder = std::move(folder);
            result.host_path = card->host_folder.string();
            result.card_folder = card->host_folder.string();
            result.card_capacity = card->capacity;
            continue;
        }
        // The entry could be exchanged for a link after its status was read; O_NOFOLLOW makes the
        // open fail in that case.
        UniqueFd next(
            openat(result.folder.get(), host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // A folder that vanished since the lookup is reported as ERROR_PATH_NOT_FOUND, because
            // ENOENT would be translated to ERROR_FILE_NOT_FOUND.
            SetLastErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
            return std::nullopt;
        }
        result.folder = std::move(next);
    }
    return result;
}

// Both paths are made canonical first, so links and ".." cannot make the same place look
// different.
WString HostToDevicePath(const std::filesystem::path& host_path) {
    std::error_code ec;
    const auto root = std::filesystem::weakly_canonical(DeviceFileSystemRoot(), ec);
    if (ec)
        return {};
    const auto file = std::filesystem::weakly_canonical(host_path, ec);
    if (ec)
        return {};
    auto r = root.begin();
    auto f = file.begin();
    // Compares whole components, not characters: with the root "/d/fs", the file "/d/fs2/a" is
    // outside, and "/d/fs/Temp/a" leaves "Temp" and "a" for the device path.
    for (; r != root.end(); ++r, ++f) {
        if (f == file.end() || *r != *f)
            return {};
    }
    WString device;
    for (; f != file.end(); ++f) {
        if (f->empty())
            continue;
        device += u'\\';
        device += FromUtf8(f->string());
    }
    return device.empty() ? WString(u"\\") : device;
}

}  // namespace vsd
