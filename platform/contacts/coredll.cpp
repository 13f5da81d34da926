// "Coredll.dll": the database calls of the device over the contacts database. One volume ("\pim.vol") holds
// one database ("Contacts Database"); systems older than CE 5 reach the same database in the object store.
// Database handles keep their own connection and read position; CloseHandle ends them.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/contact_database.h"
#include "platform/core/handles.h"
#include "platform/fs/files.h"

namespace {

using vsd::ContactDatabase;

// CeMountDBVolEx hands out this one value for each successful mount, so it identifies the volume
// and not a particular mount.
constexpr CEGUID kVolumeGuid = {0x564F4C31, 0x70696D00, 0, 0};  // the mounted "\pim.vol"
constexpr CEOID kContactsDatabaseOid = 0x00010002;
constexpr DWORD kContactsDatabaseType = 0x19;

// Successful mounts less unmounts in this process. Since the mounts share one GUID, it stays valid
// until the count is back at 0: after two mounts and one unmount it is still accepted.
std::atomic<int> g_mounts{0};

bool SameGuid(const CEGUID& a, const CEGUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4 == b.Data4;
}

// The mounted volume, or the object store of older systems: both hold the contacts database.
bool KnownVolume(const CEGUID* guid) {
    // The system GUID is accepted with no mount at all, the volume's GUID only while the count is
    // above 0. A null or other GUID sets ERROR_INVALID_PARAMETER, so callers can simply return
    // their failure value.
    CEGUID system;
    CREATE_SYSTEMGUID(&system);
    if (guid && (SameGuid(*guid, system) || (SameGuid(*guid, kVolumeGuid) && g_mounts > 0)))
        return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

class Session final : public vsd::KernelObject {};

// State of a search that can yield at most one database: once `done` is set, CeFindNextDatabaseEx
// reports the end.
class DatabaseSearch final : public vsd::KernelObject {
  public:
    bool done = false;
};

// A connection with a cursor over a snapshot of the record ids. `position` is an index into `ids`;
// a value equal to `ids.size()` means that there is no current record. The snapshot is refreshed
// only by MoveTo and by the seeks that reload it, so records added meanwhile do not shift the
// cursor.
class OpenDatabase final : public vsd::KernelObject {
  public:
    OpenDatabase(std::unique_ptr<ContactDatabase> db, bool autoincrement)
        : db(std::move(db)), autoincrement(autoincrement) {}
    // Handles share ownership of this object, so this runs when the last reference goes. The
    // connection is a member and still exists while the body runs, which lets the window be taken
    // off the listeners first.
    ~OpenDatabase() override {
        if (window)
            db->Listen(window, 0);
    }

    // The record at `position` after re-reading the list; 0 when there is none there.
    CEOID MoveTo(long long target) {
        ids = db->RecordIds();
        return Settle(target);
    }
    // Moves within the present snapshot without reading the database. With 3 ids, target 2 gives
    // the last record, while 3 or -1 sets `position` to 3, sets ERROR_NO_MORE_ITEMS and returns 0.
    // The target is signed and wide so that a seek before the start shows up as negative instead
    // of wrapping.
    CEOID Settle(long long target) {
        if (target < 0 || target >= static_cast<long long>(ids.size())) {
            position = ids.size();
            SetLastError(ERROR_NO_MORE_ITEMS);
            return 0;
        }
        position = static_cast<std::size_t>(target);
        return ids[position];
    }

    std::unique_ptr<ContactDatabase> db;
    bool autoincrement;
    HWND window = nullptr;
    std::vector<CEOID> ids;
    std::size_t position = 0;
};

HANDLE Open(PCEOID oid, LPCWSTR name, DWORD flags, CENOTIFYREQUEST* request) {
    // A non-empty name decides alone and the identifier is then ignored as input; only without a
    // name must `*oid` be the contacts database's. Either way a given `oid` receives the
    // identifier on success.
    const bool by_name = name && *name;
    if (by_name ? !vsd::EqualsNoCase(name, vsd::kContactsDatabaseName)
                : !(oid && *oid == kContactsDatabaseOid)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string error;
    // The file is not created here: a missing one makes the open fail, with the last error left by
    // ContactDatabase::Open.
    auto db = ContactDatabase::Open(false, &error);
    if (!db)
        return INVALID_HANDLE_VALUE;
    auto database = std::make_shared<OpenDatabase>(std::move(db), (flags & CEDB_AUTOINCREMENT) != 0);
    if (request && request->hwnd) {
        if (!database->db->Listen(request->hwnd, vsd::kNotifyDeviceChanges | vsd::kNotifyDesktopChanges))
            return INVALID_HANDLE_VALUE;
        // Set only after Listen has succeeded, so the destructor undoes only a registration that
        // was made.
        database->window = request->hwnd;
    }
    database->MoveTo(0);
    if (oid)
        *oid = kContactsDatabaseOid;
    // In an empty database MoveTo(0) leaves ERROR_NO_MORE_ITEMS although the open succeeded, so
    // the error is cleared afterwards.
    SetLastError(ERROR_SUCCESS);
    return vsd::InsertHandle(std::move(database));
}

std::shared_ptr<OpenDatabase> DatabaseOf(HANDLE handle) {
    auto database = vsd::LookupHandleAs<OpenDatabase>(handle);
    if (!database)
        SetLastError(ERROR_INVALID_HANDLE);
    return database;
}

}  // namespace

extern "C" {

BOOL CeMountDBVolEx(PCEGUID guid, LPWSTR volume, LPVOID, DWORD flags) {
    if (!guid || !volume || !vsd::EqualsNoCase(volume, vsd::kContactsVolume)) {
        SetLastError(guid && volume ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags != OPEN_EXISTING && flags != OPEN_ALWAYS) {
        SetLastError(ERROR_INVALID_PARAMETER);  // the contacts are never recreated through this call
        return FALSE;
    }
    std::string error;
    // Opened only to prove that the file can be used, and to make it for OPEN_ALWAYS; the
    // connection closes again at once. Each database handle opens its own later.
    if (!ContactDatabase::Open(flags == OPEN_ALWAYS, &error))
        return FALSE;
    ++g_mounts;
    *guid = kVolumeGuid;
    return TRUE;
}

BOOL CeUnmountDBVol(PCEGUID guid) {
    if (!guid || !SameGuid(*guid, kVolumeGuid) || g_mounts <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    --g_mounts;
    return TRUE;
}

HANDLE CeCreateSession(PCEGUID guid) {
    if (!KnownVolume(guid))
        return INVALID_HANDLE_VALUE;
    return vsd::InsertHandle(std::make_shared<Session>());
}

HANDLE CeOpenDatabaseInSession(HANDLE session, PCEGUID guid, PCEOID oid, LPWSTR name, LPVOID, DWORD flags,
                               CENOTIFYREQUEST* request) {
    if (!vsd::LookupHandleAs<Session>(session)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (!KnownVolume(guid))
        return INVALID_HANDLE_VALUE;
    return Open(oid, name, flags, request);
}

HANDLE CeOpenDatabaseEx(PCEGUID guid, PCEOID oid, LPWSTR name, CEPROPID, DWORD flags,
                        CENOTIFYREQUEST* request) {
    if (!KnownVolume(guid))
        return INVALID_HANDLE_VALUE;
    return Open(oid, name, flags, request);
}

BOOL CeOidGetInfoEx2(PCEGUID guid, CEOID oid, CEOIDINFOEX* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!KnownVolume(guid))
        return FALSE;
    std::string error;
    auto db = ContactDatabase::Open(false, &error);
    if (!db)
        return FALSE;
    *info = CEOIDINFOEX{};
    info->wVersion = 1;
    if (oid == kContactsDatabaseOid) {
        const long count = db->Count();
        // A negative count means that reading failed; it must not reach the unsigned record count,
        // where -1 would become 4294967295.
        if (count < 0)
            return FALSE;
        info->wObjType = OBJTYPE_DATABASE;
        CEDBASEINFOEX& database = info->infDatabase;
        database.wVersion = 1;
        // `std::size` of the array counts the terminating null, so the copied name is terminated.
        std::copy_n(vsd::kContactsDatabaseName, std::size(vsd::kContactsDatabaseName), database.szDbaseName);
        database.dwDbaseType = kContactsDatabaseType;
        database.dwNumRecords = static_cast<DWORD>(count);
        return TRUE;
    }
    if (db->Exists(oid)) {
        info->wObjType = OBJTYPE_RECORD;
        info->infRecord.oidParent = kContactsDatabaseOid;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HANDLE CeFindFirstDatabaseEx(PCEGUID guid, DWORD database_type) {
    if (!KnownVolume(guid))
        return INVALID_HANDLE_VALUE;
    auto search = std::make_shared<DatabaseSearch>();
    // Type 0 matches any database. Another type than the contacts' own still gets a valid search
    // handle, whose first step then reports that there are no more items.
    search->done = database_type != 0 && database_type != kContactsDatabaseType;
    return vsd::InsertHandle(std::move(search));
}

CEOID CeFindNextDatabaseEx(HANDLE find, PCEGUID) {
    auto search = vsd::LookupHandleAs<DatabaseSearch>(find);
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (search->done) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    search->done = true;
    return kContactsDatabaseOid;
}

CEOID CeSeekDatabaseEx(HANDLE handle, DWORD seek_type, DWORD value, WORD, LPDWORD index) {
    auto database = DatabaseOf(handle);
    if (!database)
        return 0;
    CEOID found = 0;
    switch (seek_type) {
        case CEDB_SEEK_BEGINNING:
            // Counts from the first record and reloads the snapshot: value 0 is the first record,
            // 4 the fifth.
            found = database->MoveTo(value);
            break;
        case CEDB_SEEK_CURRENT:
            // The value is an unsigned parameter carrying a signed step: 0xFFFFFFFF becomes -1, so
            // from position 5 the cursor goes to 4. This seek keeps the snapshot, since a reload
            // could change which record the position means.
            found = database->Settle(static_cast<long long>(database->position) + static_cast<LONG>(value));
            break;
        case CEDB_SEEK_END:
            // The size is needed for the target, so the list is reloaded before it is computed.
            // With 10 records, value 0 gives index 9 and -2 gives index 7; in an empty database
            // value 0 gives -1, which Settle refuses.
            database->ids = database->db->RecordIds();
            found =
                database->Settle(static_cast<long long>(database->ids.size()) - 1 + static_cast<LONG>(value));
            break;
        case CEDB_SEEK_CEOID: {
            database->ids = database->db->RecordIds();
            const auto at = std::find(database->ids.begin(), database->ids.end(), value);
            // An identifier that is not in the list becomes target -1, so the seek fails and
            // leaves the cursor past the end.
            found = database->Settle(at == database->ids.end() ? -1 : at - database->ids.begin());
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
    // Record ids are never 0 here, as 0 stands for "none"; on failure `*index` keeps the caller's
    // value.
    if (found && index)
        *index = static_cast<DWORD>(database->position);
    return found;
}

CEOID CeSeekDatabase(HANDLE handle, DWORD seek_type, DWORD value, LPDWORD index) {
    return CeSeekDatabaseEx(handle, seek_type, value, 1, index);
}

CEOID CeReadRecordProps(HANDLE handle, DWORD flags, WORD* prop_count, CEPROPID* prop_ids, BYTE** buffer,
                        DWORD* buffer_size) {
    auto database = DatabaseOf(handle);
    if (!database)
        return 0;
    if (!prop_count || !buffer || !buffer_size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A record deleted since the list was read is passed over.
    while (database->position < database->ids.size()) {
        const CEOID oid = database->ids[database->position];
        // Read returns nothing both for a missing record and for a failure. Clearing the error
        // first tells them apart: still ERROR_SUCCESS means the record is gone and is skipped,
        // anything else ends the call.
        SetLastError(ERROR_SUCCESS);
        const auto record = database->db->Read(oid);
        if (!record) {
            if (GetLastError() != ERROR_SUCCESS)
                return 0;
            ++database->position;
            continue;
        }
        // The number of properties is returned in a WORD, so a record with more than 65535 cannot
        // be reported when all are asked for.
        if (!prop_ids && record->size() > 0xFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const WORD count = prop_ids ? *prop_count : static_cast<WORD>(record->size());
        if (!vsd::PackProperties(*record, prop_ids, count, flags, buffer, buffer_size))
            return 0;
        *prop_count = count;
        // The cursor moves only after packing has succeeded. A caller whose buffer was too small
        // can therefore enlarge it and read the same record again. Without autoincrement, repeated
        // reads return the same record until a seek.
        if (database->autoincrement)
            ++database->position;
        SetLastError(ERROR_SUCCESS);
        return oid;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return 0;
}

}  // extern "C"
