// The program list from the Start menu, the dialer's own shortcut and the localized help page.
#include <cstring>

#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "platform/fs/files.h"
#include "platform/fs/system.h"
#include "platform/shell/change_notify.h"
#include "platform/shell/shell.h"
#include "service/sync_service.h"

namespace vsd {
namespace {

constexpr size_t kProgramNameMax = 48;
// In bytes, not characters. ScanFolder accepts only paths shorter than MAX_PATH (260), which with
// the terminator take at most 520 bytes, so they are stored whole.
constexpr size_t kPathMaxBytes = 1023;
// Both ends belong to the range, which gives 4095 - 2050 + 1 = 2046 ids. They are negative, which
// leaves 0 free to mean that no id was found.
constexpr int32_t kFirstProgramId = -4095;  // 0xFFFFF001
constexpr int32_t kLastProgramId = -2050;   // 0xFFFFF7FE
constexpr uint32_t kProgramCategory = 0;
constexpr const WCHAR* kDialerProgram = u"quillon.exe";

// Changes only A to Z; accented and other letters stay as they are, so comparisons built on this
// ignore case for ASCII alone.
WString Lower(WString text) {
    for (auto& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<WCHAR>(c - u'A' + u'a');
    }
    return text;
}

bool EqualsNoCaseAscii(WStringView a, WStringView b) {
    return Lower(WString(a)) == Lower(WString(b));
}

// Whether the shortcut at `path` points at the voice dialer.
bool PointsAtDialer(const WString& path) {
    WCHAR target[MAX_PATH] = {};
    return SHGetShortcutTarget(path.c_str(), target, MAX_PATH) &&
           Lower(WString(target)).find(kDialerProgram) != WString::npos;
}

// Walks `folder` and its subfolders and collects the programs found.
void ScanFolder(const WString& folder, RecordList& found, const std::atomic<bool>& stop) {
    const WString pattern = folder + u"\\*.*";
    // A folder whose search pattern would not fit in MAX_PATH is passed over together with
    // everything below it.
    if (pattern.size() >= MAX_PATH)
        return;
    WIN32_FIND_DATAW data{};
    const UniqueSearchHandle search(FindFirstFileW(pattern.c_str(), &data));
    if (!search)
        return;
    do {
        const WString name(data.cFileName);
        const WString path = folder + u"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The entries for the folder itself and its parent must be left out, or the recursion
            // would come back to the same folders.
            if (name != u"." && name != u".." && path.size() < MAX_PATH)
                ScanFolder(path, found, stop);
            continue;
        }
        const auto dot = name.rfind(u'.');
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) || dot == WString::npos ||
            path.size() >= MAX_PATH)
            continue;
        const WStringView extension = WStringView(name).substr(dot);
        // The listed name is the file name without its extension, so game.exe becomes game; a
        // shortcut takes its display name from the shell instead.
        WString item = name.substr(0, dot);
        if (EqualsNoCaseAscii(extension, u".lnk")) {
            SHFILEINFO info{};
            item.clear();
            if (SHGetFileInfo(path.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME)) {
                item = info.szDisplayName;
                const auto last_dot = item.rfind(u'.');
                if (last_dot != WString::npos)
                    item.resize(last_dot);
            }
            // The dialer's own shortcut is not offered as a program.
            if (PointsAtDialer(path))
                continue;
        }
        VSDDBObject record{};
        // A provisional id: ScanPrograms keeps the id of a record with the same path and gives a
        // new program one from its own range.
        record.id = static_cast<int32_t>(data.dwOID);
        record.isProgram = 1;
        record.flags = VSDDB_FLAG_SEEN;
        RecordList::SetName(record, item.c_str(), item.size(), kProgramNameMax);
        // The count includes the terminating zero, so the stored data can be read back as a
        // string.
        const size_t bytes = std::min((path.size() + 1) * sizeof(WCHAR), kPathMaxBytes);
        RecordList::SetData(record, reinterpret_cast<const BYTE*>(path.c_str()), bytes);
        // After a successful Append the list owns the name and the path; otherwise they have to be
        // freed here.
        if (!found.Append(record))
            RecordList::Free(record);
    } while (!stop && FindNextFileW(search.get(), &data));
}

// Compares the stored bytes, so paths that differ only in case count as different. A record
// without data matches nothing, not even another one without data.
bool SamePath(const VSDDBObject& a, const VSDDBObject& b) {
    const size_t size = a.flags & VSDDB_DATALEN_MASK;
    return size != 0 && size == (b.flags & VSDDB_DATALEN_MASK) && a.data != nullptr && b.data != nullptr &&
           std::memcmp(a.data, b.data, size) == 0;
}

}  // namespace

// Tries the ids in ascending order and takes the first that neither list uses; the SIM list is
// searched too, so that a program never gets the id of a SIM entry. Returns 0 when the range is
// used up.
int32_t SyncService::LowestFreeProgramId() const {
    for (int32_t id = kFirstProgramId; id <= kLastProgramId; ++id) {
        if (program_records_.FindById(id) < 0 && sim_records_.FindById(id) < 0)
            return id;
    }
    return 0;
}

// Matches the Start menu against the known programs by path, so that a program keeps its id from
// one scan to the next. Voice tags refer to programs by that id, and a new id would cut a program
// off from its tag.
void SyncService::ScanPrograms() {
    // The saved list is loaded only while there is none in memory; later scans start from the
    // records already held.
    if (program_records_.empty()) {
        SectionLock lock(list_lock_);
        int32_t count = 0;
        VSDDBObject* objects = nullptr;
        if (VSDDB_GetAllObject(database_.get(), VSDDB_KIND_APP, &count, &objects, TRUE, TRUE) == VSDDB_OK) {
            program_records_.CopyFrom(objects, count);
            VSDDB_FreeAllObject(database_.get(), VSDDB_KIND_APP);
        }
    }
    WCHAR start_menu[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, start_menu, CSIDL_STARTMENU, FALSE);
    RecordList found;
    // The folders are walked into a separate list without the lock, which is taken only for the
    // merge.
    ScanFolder(start_menu, found, stop_);
    {
        SectionLock lock(list_lock_);
        program_records_.ClearSeenMarks();
        for (int i = found.count() - 1; i >= 0 && !stop_; --i) {
            VSDDBObject& item = found[i];
            int match = -1;
            for (int r = 0; r < program_records_.count() && match < 0; ++r) {
                if (SamePath(program_records_[r], item))
                    match = r;
            }
            if (match >= 0) {
                VSDDBObject& record = program_records_[match];
                // The old name and path are freed and the scanned ones moved in, while record.id
                // stays untouched. The pointers in `item` are then cleared, because found.Clear()
                // would otherwise free buffers that now belong to program_records_.
                RecordList::Free(record);
                record.name = item.name;
                record.nameLength = item.nameLength;
                record.data = item.data;
                record.flags = static_cast<uint16_t>(item.flags | VSDDB_FLAG_SEEN);
                record.isProgram = 1;
                item.name = nullptr;
                item.data = nullptr;
            } else {
                const int32_t id = LowestFreeProgramId();
                if (id == 0)
                    continue;  // all ids are in use
                item.id = id;
                // If Append fails, `item` keeps its pointers and found.Clear() releases them.
                if (program_records_.Append(item)) {
                    item.name = nullptr;
                    item.data = nullptr;
                }
            }
        }
        found.Clear();
        for (int i = program_records_.count() - 1; i >= 0; --i) {
            if ((program_records_[i].flags & VSDDB_SEEN_MASK) != 0)
                continue;
            // The tag is deleted before the record, whose id is needed for it.
            if (program_records_[i].name != nullptr && engine_.EnsureEngine())
                engine_.DeleteStoredTag(static_cast<uint32_t>(program_records_[i].id), kProgramCategory);
            program_records_.RemoveAt(i);
        }
        // Of several records with the same name the first in list order stays: with A, B, A the
        // one at index 2 is removed. Records without a name are kept, since SameText never matches
        // a null.
        for (int i = program_records_.count() - 1; i >= 1; --i) {
            for (int earlier = 0; earlier < i; ++earlier) {
                if (SameText(program_records_[earlier].name, program_records_[i].name)) {
                    program_records_.RemoveAt(i);
                    break;
                }
            }
        }
    }
    // A stopped scan may be incomplete, so the saved file is not overwritten with its result.
    if (stop_)
        return;
    WriteProgramList();
    // If the list is still not reported as ready after the write, an empty one with a count of 0
    // is saved.
    if (VSDDB_IsDBReady(database_.get(), VSDDB_KIND_APP) != VSDDB_OK)
        VSDDB_SaveDBObjectFile(database_.get(), VSDDB_KIND_APP, 0, nullptr);
}

void SyncService::WriteProgramList() {
    SectionLock lock(list_lock_);
    program_records_.SortByName();
    VSDDB_SaveDBObjectFile(database_.get(), VSDDB_KIND_APP, program_records_.count(),
                           program_records_.data());
}

// What changed is not looked at: the notification is freed and the timer started, and the rescan
// finds the differences by itself.
void SyncService::OnStartMenuChange(LPARAM notify) {
    SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(notify));
    RestartTimer(TIMER_RESCAN_PROGRAMS, kRescanDelayMs);
}

namespace {

// Whether a shortcut to the dialer lies in `folder` or below.
bool FindDialerShortcut(const WString& folder) {
    WCHAR pattern[MAX_PATH] = {};
    // The four characters are those of the search pattern added below; together with the
    // terminator they must fit the buffer.
    if (folder.size() + 4 >= MAX_PATH)
        return false;
    const WString text = folder + u"\\*.*";
    // WString::copy writes no terminating zero; the pattern ends properly because the buffer was
    // filled with zeros.
    text.copy(pattern, text.size());
    WIN32_FIND_DATAW data{};
    const UniqueSearchHandle search(FindFirstFileW(pattern, &data));
    if (!search)
        return false;
    bool found = false;
    do {
        const WString name(data.cFileName);
        const WString path = folder + u"\\" + name;
        // In a do-while loop `continue` goes to the condition, so the next file is still fetched.
        if (path.size() >= MAX_PATH)
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            found = name != u"." && name != u".." && FindDialerShortcut(path);
        } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
            found = PointsAtDialer(path);
        }
    } while (!found && FindNextFileW(search.get(), &data));
    return found;
}

}  // namespace

// A shortcut to the dialer anywhere below the Start menu is enough, whatever its name, so one that
// the user has moved or renamed is not created a second time.
void SyncService::EnsureDialerShortcut() {
    WCHAR start_menu[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, start_menu, CSIDL_STARTMENU, FALSE);
    if (FindDialerShortcut(start_menu))
        return;
    WCHAR name[MAX_PATH] = {};
    LocalizedName(name, MAX_PATH);
    WCHAR programs[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, programs, CSIDL_PROGRAMS, TRUE);
    const WString shortcut = WString(programs) + u"\\" + name + u".lnk";
    // Quoted because the module folder's path may contain spaces.
    const WString target = u"\"" + WString(ModuleFolder()) + u"\\Quillon.exe\"";
    if (shortcut.size() >= MAX_PATH)
        return;
    SHCreateShortcut(shortcut.c_str(), target.c_str());
    SetFileAttributesW(shortcut.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM);
}

// Replaces the help page in the Windows folder with the one ResolveLocalizedFileName picks, then
// renews the link to it in the Help folder. Results of the file calls are not checked, so a step
// that fails does not keep the later ones from running.
void SyncService::InstallHelpPage() {
    WCHAR name[MAX_PATH] = {};
    LocalizedName(name, MAX_PATH);
    WCHAR windows[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, windows, CSIDL_WINDOWS, FALSE);
    const WString link = WString(windows) + u"\\Help\\" + name + u".lnk";
    const WString page = WString(ModuleFolder()) + u"\\VSD.htm";
    // Setting the archive attribute alone drops a read-only attribute, with which DeleteFileW
    // would fail; the same pair of calls is used for each file below.
    SetFileAttributesW(page.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileW(page.c_str());
    WCHAR resolved[MAX_PATH] = {};
    ResolveLocalizedFileName(page.c_str(), resolved, MAX_PATH);
    const WString destination = WString(windows) + u"\\VSD.htm";
    SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileW(destination.c_str());
    CopyFileW(resolved, destination.c_str(), FALSE);
    SetFileAttributesW(resolved, FILE_ATTRIBUTE_ARCHIVE);
    // With a link path that is too long only the link is left out; the page has been copied by
    // then.
    if (link.size() >= MAX_PATH)
        return;
    SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileW(link.c_str());
    const WString target = u"\"" + WString(windows) + u"\\VSD.htm\"";
    SHCreateShortcut(link.c_str(), target.c_str());
    SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM);
}

}  // namespace vsd
