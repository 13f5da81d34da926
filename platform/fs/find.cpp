// Folder searches: a snapshot of the matching entries, taken when the search starts, handed out one by one.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/fs/device_path.h"
#include "platform/fs/file_state.h"
#include "platform/fs/files.h"

namespace vsd {

// Matches without regard to case. A closing ".*" is first tried as if it were absent, so "read.*"
// also accepts "read" and "*.*" becomes "*", which accepts names without a dot. If the shortened
// pattern fails, the full one is still tried. Each recursion drops two characters, so it ends.
bool MatchesWildcards(WStringView pattern, WStringView name) {
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
        MatchesWildcards(pattern.substr(0, pattern.size() - 2), name)) {
        return true;
    }
    // Greedy matching with one back-track point: the position after the last * seen.
    std::size_t p = 0, n = 0, star = WStringView::npos, star_n = 0;
    // For "*.txt" and "a.b.txt", the star first takes nothing, then "a"; the dot matches but "b"
    // is not "t", so the star grows to "a." and then "a.b", after which ".txt" fits. Going back to
    // the last star is enough, because an earlier star with a longer run would only leave less of
    // the name to match.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (star != WStringView::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // The name is used up, so remaining stars match an empty run. Anything else left in the
    // pattern, such as the ? of "ab?" against "ab", makes the match fail.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

namespace {

// State behind a search handle. FindFirstFileW fills and sorts the entries once, so later changes
// to the folder do not show up in a running search; next is the index FindNextFileW hands out.
class FindObject : public KernelObject {
  public:
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

bool HasWildcards(WStringView name) {
    return name.find_first_of(u"*?") != WStringView::npos;
}

// The entry's find data; false for what the device does not show (links, special files, names too long).
bool Describe(int folder, const std::string& host_name, WIN32_FIND_DATAW* data) {
    struct stat info {};
    // A link is examined itself rather than its target, so the type check below drops it.
    if (fstatat(folder, host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return false;
    const WString name = FromUtf8(host_name);
    // The name needs room for its terminator in cFileName, so MAX_PATH - 1 characters is the
    // longest that passes.
    if (name.size() >= MAX_PATH)
        return false;
    *data = WIN32_FIND_DATAW{};
    const bool directory = S_ISDIR(info.st_mode);
    data->dwFileAttributes = ReportedAttributes(ReadKeptAttributesAt(folder, host_name), directory);
    const FileTimes times = FileTimesAt(folder, host_name, info);
    data->ftCreationTime = times.creation;
    data->ftLastAccessTime = times.last_access;
    data->ftLastWriteTime = times.last_write;
    const auto size = directory ? 0 : static_cast<std::uint64_t>(info.st_size);
    // The 64-bit size is split in two: 5 GB is 0x140000000, giving 1 in the high half and
    // 0x40000000 in the low one. Folders report 0.
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    // The low 32 bits of the host's inode number, which a rename within the same file system
    // keeps.
    data->dwOID = static_cast<DWORD>(info.st_ino);
    std::copy(name.begin(), name.end(), data->cFileName);
    data->cFileName[name.size()] = 0;
    return true;
}

}  // namespace
}  // namespace vsd

// Resolves the folder part, collects every matching entry, sorts them, returns the first through
// data and keeps the rest behind the handle. A handle is made only when there is at least one
// entry, so a failed call leaves nothing to close.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const auto parts = vsd::SplitDevicePath(pattern, true);
    if (!parts)
        return INVALID_HANDLE_VALUE;
    const vsd::WStringView text(pattern);
    // The root alone or a trailing separator, as in "\Temp\", leaves no name to search for. The
    // empty test comes first, so back() has a character to read.
    if (parts->empty() || text.back() == u'\\' || text.back() == u'/') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The folder part goes through the common resolver; the last component is matched here.
    vsd::WString folder_path = u"\\";
    // "\Temp\*.txt" gives "\Temp\" here; a pattern directly in the root leaves the loop unentered
    // and the path at "\".
    for (std::size_t i = 0; i + 1 < parts->size(); ++i)
        folder_path += (*parts)[i] + u"\\";
    const auto folder = vsd::ResolveDevicePath(folder_path.c_str());
    if (!folder)
        return INVALID_HANDLE_VALUE;
    if (!folder->IsDirectory()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const int folder_fd = folder->IsRoot() ? folder->folder.get()
                                           : openat(folder->folder.get(), folder->name.c_str(),
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Owns only a descriptor opened above. The root's descriptor still belongs to folder, and
    // closing it here as well would close it twice.
    const vsd::UniqueFd owned(folder->IsRoot() ? -1 : folder_fd);
    if (folder_fd < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto search = std::make_shared<vsd::FindObject>();
    const vsd::WString& wanted = parts->back();
    if (!vsd::HasWildcards(wanted)) {
        // The entry itself, found as every path component is.
        std::string host_name;
        struct stat info {};
        WIN32_FIND_DATAW found;
        if (vsd::FindDeviceEntry(folder_fd, wanted, &host_name, &info) &&
            vsd::Describe(folder_fd, host_name, &found))
            search->entries.push_back(found);
    } else {
        const vsd::FolderListing dir = vsd::ListFolder(folder_fd);
        if (!dir) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        while (const dirent* entry = readdir(dir.get())) {
            const std::string host_name = entry->d_name;
            if (host_name == "." || host_name == "..")
                continue;
            WIN32_FIND_DATAW found;
            if (vsd::MatchesWildcards(wanted, vsd::FromUtf8(host_name)) &&
                vsd::Describe(folder_fd, host_name, &found))
                search->entries.push_back(found);
        }
    }
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir gives no useful order. Names that differ only in case compare equal at first, so the
    // exact characters break the tie and keep the order fixed.
    std::sort(search->entries.begin(), search->entries.end(), [](const auto& a, const auto& b) {
        const int order = vsd::CompareNoCase(a.cFileName, b.cFileName);
        return order != 0 ? order < 0 : vsd::WStringView(a.cFileName) < vsd::WStringView(b.cFileName);
    });
    *data = search->entries[0];
    // Entry 0 has just been handed out, so FindNextFileW goes on from the second.
    search->next = 1;
    SetLastError(ERROR_SUCCESS);
    return vsd::InsertHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) {
    const auto object = vsd::LookupHandleAs<vsd::FindObject>(search);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The index stays put at the end, so further calls keep failing the same way and leave data
    // untouched.
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = object->entries[object->next++];
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    // CloseHandle alone is not limited to searches, so the type is checked first; a file handle
    // passed here is refused and stays open.
    if (!vsd::LookupHandleAs<vsd::FindObject>(search)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(search);
}
