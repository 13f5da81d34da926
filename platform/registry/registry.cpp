/*
 * Answers the Win32 registry calls out of a SQLite database, where keys are rows forming a tree
 * and values are rows attached to them. Apart from RegCloseKey, which works on handles alone, a
 * function builds a Call, which holds the process-wide lock, opens the current device's file and
 * turns the handle into a key id, and then runs SQL on that id. Changes to keys and values happen
 * inside a WriteTransaction, which rolls back unless Commit is reached. A handle carries just a
 * row id and a file path, so its key is checked again on every such call.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/caller_memory.h"
#include "platform/core/handles.h"
#include "platform/registry/registry_db.h"

namespace vsd::registry {
namespace {

// Both limits count UTF-16 characters without a terminator. The key limit applies to each part of
// a path, not to the whole path: a part of 255 characters passes, one of 256 gives
// ERROR_INVALID_PARAMETER.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

// An open key; the handle table owns it like any other handle of the process. It belongs to the registry file
// it was opened in, which changes when the process switches devices.
class KeyObject final : public KernelObject {
  public:
    KeyObject(std::int64_t id, std::filesystem::path file) : id(id), file(std::move(file)) {}
    // Row id in the keys table. Ids are unique only within one registry file, so it means nothing
    // without `file`.
    const std::int64_t id;
    const std::filesystem::path file;
};

// The form stored in the `folded` columns. Writers and look-ups must both go through here, because
// the SQL compares the results exactly: "Run" and "RUN" both become "run".
std::string Folded(WStringView name) {
    return ToUtf8(ToLowerCase(name));
}

// The time as one signed 64-bit integer, which is what SQLite can store; ValueToFileTime turns it
// back when a last write time is reported.
std::int64_t Now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>(FileTimeToValue(now));
}

// True for the ids of the parentless rows, which form one contiguous range.
bool IsRoot(std::int64_t id) {
    return id >= kFirstRootId && id <= kLastRootId;
}

// The key id of a handle; `object` is left null for the predefined keys.
LONG ResolveHandle(HKEY key, std::int64_t* id, std::shared_ptr<KeyObject>* object = nullptr) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    // Predefined handles are plain numbers and are mapped by offset without the handle table:
    // 0x80000002 becomes kFirstRootId + 2. This relies on the schema inserting the root rows in
    // the same order as the handle values.
    if (value >= 0x80000000u && value <= 0x80000002u) {
        *id = static_cast<std::int64_t>(value - 0x80000000u) + kFirstRootId;
        return ERROR_SUCCESS;
    }
    auto found = LookupHandleAs<KeyObject>(key);
    if (!found)
        return ERROR_INVALID_HANDLE;
    *id = found->id;
    // Handing over the shared pointer keeps the object alive for the caller even if another thread
    // closes the handle meanwhile.
    if (object)
        *object = std::move(found);
    return ERROR_SUCCESS;
}

// Splits a backslash-separated path; empty parts (a leading or doubled backslash) are skipped.
LONG SplitPath(LPCWSTR path, std::vector<WString>* parts) {
    // A null path yields no parts, and Walk with no parts ends at the starting key itself.
    if (!path)
        return ERROR_SUCCESS;
    WStringView rest(path);
    while (!rest.empty()) {
        const std::size_t end = rest.find(u'\\');
        // Without a further backslash `end` is npos and substr takes the whole rest. The path
        // "A\\B\" with its doubled and trailing backslashes gives just A and B.
        const WStringView part = rest.substr(0, end);
        if (part.size() > kMaxKeyName)
            return ERROR_INVALID_PARAMETER;
        if (!part.empty())
            parts->emplace_back(part);
        if (end == WStringView::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return ERROR_SUCCESS;
}

// The work of one call: the locked connection plus the key the handle names, checked to still exist.
struct Call {
    // Declared first, so the lock is taken before the constructor body runs and held until the
    // Call is destroyed. A function must not build a second Call while one is alive, as the lock
    // is not recursive.
    Connection connection;
    std::int64_t key = 0;
    // Must be checked before anything else is used: unless it is ERROR_SUCCESS, `key` may be unset
    // and the connection may not be open.
    LONG error = ERROR_SUCCESS;

    explicit Call(HKEY handle) {
        std::shared_ptr<KeyObject> object;
        error = ResolveHandle(handle, &key, &object);
        if (error == ERROR_SUCCESS)
            error = connection.Open();
        // Open may have just switched to another device's file, so the comparison has to come
        // after it. Ids in two files overlap, and without this check an old handle would reach an
        // unrelated key. Predefined keys have no object and simply follow the current device.
        if (error == ERROR_SUCCESS && object && object->file != connection.file())
            error = ERROR_INVALID_HANDLE;  // a key of the device this process used before
        if (error == ERROR_SUCCESS)
            error = Exists(key);
    }
    sqlite3* db() const { return connection.db(); }

    // ERROR_SUCCESS with a row to read, `none` when the query found nothing.
    LONG Row(Statement& query, LONG none) const {
        // Statement remembers a failed Bind and returns it from Step, so chained binds need no
        // checks of their own; their errors surface here and in Change.
        const int result = query.Step();
        if (result == SQLITE_ROW)
            return ERROR_SUCCESS;
        return result == SQLITE_DONE ? none : Failure(db(), result, false);
    }

    // Runs a statement that returns no rows, so SQLITE_DONE is the sole success. The last argument
    // of Failure marks the error as one from writing.
    LONG Change(Statement& statement) const {
        const int result = statement.Step();
        return result == SQLITE_DONE ? ERROR_SUCCESS : Failure(db(), result, true);
    }

    // Another process can delete a key while this one holds a handle to it; that shows up here as
    // ERROR_KEY_DELETED.
    LONG Exists(std::int64_t id) const {
        Statement query(db(), "SELECT 1 FROM keys WHERE id = ?");
        return Row(query.Bind(1, id), ERROR_KEY_DELETED);
    }

    // The child's id, 0 when there is none.
    LONG Child(std::int64_t parent, const WString& name, std::int64_t* child) const {
        Statement query(db(), "SELECT id FROM keys WHERE parent = ? AND folded = ?");
        // A missing child is not an error at this level: it becomes success with id 0, so that
        // RegCreateKeyExW can tell "absent" from a database failure.
        const LONG error = Row(query.Bind(1, parent).Bind(2, Folded(name)), ERROR_FILE_NOT_FOUND);
        *child = error == ERROR_SUCCESS ? query.Int(0) : 0;
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }

    // Follows the parts down from the handle's key, one query per part. On failure `*id` no longer
    // holds a useful key.
    LONG Walk(const std::vector<WString>& parts, std::int64_t* id) const {
        *id = key;
        for (const auto& part : parts) {
            // `*id` is both the parent and the output. That works because Child takes the parent
            // by value.
            if (const LONG error = Child(*id, part, id); error != ERROR_SUCCESS)
                return error;
            if (*id == 0)
                return ERROR_FILE_NOT_FOUND;
        }
        return ERROR_SUCCESS;
    }

    // Sets a key's last write time. Callers run it inside the same transaction as the change it
    // records, so neither is stored without the other.
    LONG Touch(std::int64_t id) const {
        Statement update(db(), "UPDATE keys SET last_write = ? WHERE id = ?");
        return Change(update.Bind(1, Now()).Bind(2, id));
    }
};

// Records the file along with the id, which is what lets a later Call notice a change of device.
LONG NewHandle(const Call& call, std::int64_t id, PHKEY result) {
    *result = static_cast<HKEY>(InsertHandle(std::make_shared<KeyObject>(id, call.connection.file())));
    return ERROR_SUCCESS;
}

// Copies a stored value out as RegQueryValueExW and RegEnumValueW do. The capacity is read before anything is
// written: a caller may pass one variable for both the type and the size.
LONG CopyData(const Statement& row, int type_column, LPDWORD type, LPBYTE data, LPDWORD data_size) {
    // Callers must already have refused `data` without `data_size`; the ERROR_MORE_DATA path below
    // writes through `data_size` unchecked.
    const DWORD capacity = data_size ? *data_size : 0;
    if (type)
        *type = static_cast<DWORD>(row.Int(type_column));
    // The query must select the data in the column right after the type.
    const std::size_t size = row.Size(type_column + 1);
    // With null `data` this is a size query: it succeeds and reports the size. With a buffer of 4
    // bytes for a 10-byte value, nothing is copied, `*data_size` becomes 10 and the type is still
    // reported.
    if (data) {
        if (capacity < size) {
            *data_size = static_cast<DWORD>(size);
            return ERROR_MORE_DATA;
        }
        // SQLite returns a null pointer for an empty blob, which must not reach memcpy.
        if (size)
            std::memcpy(data, row.Blob(type_column + 1), size);
    }
    if (data_size)
        *data_size = static_cast<DWORD>(size);
    return ERROR_SUCCESS;
}

// The type and size of a value whose name did not fit: the caller learns them all the same.
LONG DescribeData(const Statement& row, int type_column, LPDWORD type, LPDWORD data_size) {
    if (type)
        *type = static_cast<DWORD>(row.Int(type_column));
    if (data_size)
        *data_size = static_cast<DWORD>(row.Size(type_column + 1));
    return ERROR_MORE_DATA;
}

// The bytes to store for a value: the caller's, copied before anything else looks at them. A string whose
// size leaves out its terminator (two for REG_MULTI_SZ) gets it when the caller's next character is 0.
LONG CaptureData(DWORD type, const BYTE* data, DWORD data_size, std::vector<BYTE>* stored) {
    stored->resize(data_size);
    if (!ReadCallerMemory(stored->data(), data, data_size))
        return ERROR_NOACCESS;
    // Only strings made of whole characters are completed; other types and odd sizes are stored
    // exactly as given.
    if ((type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || data_size % sizeof(WCHAR) != 0)
        return ERROR_SUCCESS;
    const std::size_t needed = type == REG_MULTI_SZ ? 2 : 1;
    std::size_t zeros = 0;
    // Counts the terminators already there, walking back from the end two bytes at a time and
    // stopping at the first character that is not 0 or once enough are found.
    for (std::size_t at = stored->size(); zeros < needed && at >= sizeof(WCHAR); at -= sizeof(WCHAR)) {
        if ((*stored)[at - 1] != 0 || (*stored)[at - 2] != 0)
            break;
        ++zeros;
    }
    // Looks past the caller's stated size for the terminators still lacking. A REG_SZ "AB" given
    // as 4 bytes and followed by a 0 is stored as 6 bytes. Empty data is left empty, and `data`
    // may then be null.
    for (const BYTE* next = data + data_size; zeros < needed && data_size > 0;
         next += sizeof(WCHAR), ++zeros) {
        WCHAR c = 1;
        // Memory past the stated size may be unreadable. That ends the search and is not an error,
        // since the caller never promised those bytes.
        if (!ReadCallerMemory(&c, next, sizeof c) || c != 0)
            break;
        stored->insert(stored->end(), sizeof(WCHAR), 0);
    }
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of `*size` characters (terminator included).
LONG CopyName(const std::string& utf8, LPWSTR name, LPDWORD size) {
    const WString text = FromUtf8(utf8);
    // "abc" needs room for 4 characters and then reports 3. When the name does not fit, neither
    // the buffer nor `*size` is changed.
    if (text.size() + 1 > *size)
        return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = 0;
    *size = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// The index-th row of an enumeration of `key`: its first column is the name, copied out as RegEnum*W do, and
// `rest` copies the others, told whether the name fitted.
template <class Rest>
LONG EnumerateRow(HKEY key, const char* sql, DWORD index, LPWSTR name, LPDWORD name_size, Rest rest) {
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    // `sql` must be a string literal, because prepared statements are cached by the address of
    // their text. It takes the key id as its first parameter and the row offset as its second.
    Statement query(call.db(), sql);
    // An offset past the last row makes the query return nothing, which becomes
    // ERROR_NO_MORE_ITEMS.
    LONG error = call.Row(query.Bind(1, call.key).Bind(2, std::int64_t{index}), ERROR_NO_MORE_ITEMS);
    if (error != ERROR_SUCCESS)
        return error;
    // `rest` runs while `query` is still on its row, as the blob it reads is valid only until the
    // statement is reset. The name is copied before `rest` starts.
    return rest(query, CopyName(query.Text(0), name, name_size));
}

}  // namespace
}  // namespace vsd::registry

using namespace vsd::registry;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD, REGSAM, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<vsd::WString> parts;
    // The path is checked before the Call is built, so a bad one fails without taking the lock or
    // opening the file.
    if (const LONG error = SplitPath(subkey, &parts); error != ERROR_SUCCESS)
        return error;
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    std::int64_t id = 0;
    if (const LONG error = call.Walk(parts, &id); error != ERROR_SUCCESS)
        return error;
    // Every successful open makes a separate handle, even for a root, and each needs its own
    // RegCloseKey.
    return NewHandle(call, id, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<vsd::WString> parts;
    if (const LONG error = SplitPath(subkey, &parts); error != ERROR_SUCCESS)
        return error;
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    std::int64_t id = 0;
    // First tries the path read-only; only ERROR_FILE_NOT_FOUND leads on to the creating part
    // below.
    LONG error = call.Walk(parts, &id);
    if (error == ERROR_SUCCESS) {  // the common case needs no write lock
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return NewHandle(call, id, result);
    }
    if (error != ERROR_FILE_NOT_FOUND)
        return error;

    // Takes SQLite's write lock at once, so no other process can change the tree from here to
    // Commit. Each early return below rolls back, so a path is created whole or not at all.
    WriteTransaction transaction(call.db());
    if (transaction.begun() != ERROR_SUCCESS)
        return transaction.begun();
    // The key was last checked before the write lock was held and may have been deleted since.
    if (const LONG gone = call.Exists(call.key); gone != ERROR_SUCCESS)
        return gone;
    id = call.key;
    bool created = false;
    // Starts again from the handle's key instead of trusting the earlier walk, as another process
    // may have added some of the parts in between.
    for (const auto& part : parts) {
        std::int64_t child = 0;
        if ((error = call.Child(id, part, &child)) != ERROR_SUCCESS)
            return error;
        if (child == 0) {
            Statement insert(call.db(),
                             "INSERT INTO keys(parent, name, folded, last_write) VALUES(?, ?, ?, ?)");
            insert.Bind(1, id).Bind(2, vsd::ToUtf8(part)).Bind(3, Folded(part)).Bind(4, Now());
            // Gaining a subkey counts as a write to the parent. Creating A\B with both missing
            // touches the starting key for A and then A for B.
            if ((error = call.Change(insert)) != ERROR_SUCCESS || (error = call.Touch(id)) != ERROR_SUCCESS)
                return error;
            // Still the id of the new key: the UPDATE in Touch does not alter the last inserted
            // row id.
            child = sqlite3_last_insert_rowid(call.db());
            created = true;
        }
        id = child;
    }
    if ((error = transaction.Commit()) != ERROR_SUCCESS)
        return error;
    // Reports an existing key if another process created all the missing parts before the write
    // lock was obtained. The handle is made only after the commit, so it never names a key that
    // was rolled back.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return NewHandle(call, id, result);
}

LONG RegCloseKey(HKEY key) {
    std::int64_t id = 0;
    if (ResolveHandle(key, &id) != ERROR_SUCCESS)
        return ERROR_INVALID_HANDLE;
    // A root opened through RegOpenKeyExW has a root id too, but its handle is in the table and
    // must be removed like any other. Only the predefined values, which the table does not hold,
    // stop here.
    if (IsRoot(id) && !vsd::LookupHandleAs<KeyObject>(key))
        return ERROR_SUCCESS;  // predefined keys stay open
    return vsd::RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey) {
    if (!subkey)
        return ERROR_INVALID_PARAMETER;
    std::vector<vsd::WString> parts;
    if (const LONG error = SplitPath(subkey, &parts); error != ERROR_SUCCESS)
        return error;
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    // The walk happens under the write lock, so the key it finds cannot be moved on by another
    // process before it is deleted.
    WriteTransaction transaction(call.db());
    if (transaction.begun() != ERROR_SUCCESS)
        return transaction.begun();
    std::int64_t id = 0;
    if (const LONG error = call.Walk(parts, &id); error != ERROR_SUCCESS)
        return error;
    // Tested on the id, so a root is refused whether it was named by a predefined handle or an
    // opened one.
    if (IsRoot(id))
        return ERROR_ACCESS_DENIED;
    Statement parent(call.db(), "SELECT parent FROM keys WHERE id = ?");
    Statement remove(call.db(), "DELETE FROM keys WHERE id = ?");  // subkeys and values go with it
    // The parent is fetched before the delete removes the row that names it. `parent` stays on its
    // row until it goes out of scope, so Int(0) can still be read for Touch afterwards.
    LONG error = call.Row(parent.Bind(1, id), ERROR_KEY_DELETED);
    if (error == ERROR_SUCCESS)
        error = call.Change(remove.Bind(1, id));
    if (error == ERROR_SUCCESS)
        error = call.Touch(parent.Int(0));
    if (error != ERROR_SUCCESS)
        return error;
    return transaction.Commit();
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD data_size) {
    // A buffer is useless without its capacity, and CopyData relies on this check.
    if (data && !data_size)
        return ERROR_INVALID_PARAMETER;
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    Statement query(call.db(), "SELECT type, data FROM vals WHERE key = ? AND folded = ?");
    const LONG error =
        call.Row(query.Bind(1, call.key).Bind(2, Folded(name ? name : u"")), ERROR_FILE_NOT_FOUND);
    if (error == ERROR_FILE_NOT_FOUND && data_size)
        *data_size = 0;
    return error == ERROR_SUCCESS ? CopyData(query, 0, type, data, data_size) : error;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD data_size) {
    const vsd::WStringView value_name = name ? name : u"";
    if ((!data && data_size) || value_name.size() > kMaxValueName)
        return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> stored;
    // The caller's memory is read before the Call exists, so an unreadable buffer fails without
    // the lock having been taken.
    if (const LONG error = CaptureData(type, data, data_size, &stored); error != ERROR_SUCCESS)
        return error;
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    WriteTransaction transaction(call.db());
    if (transaction.begun() != ERROR_SUCCESS)
        return transaction.begun();
    // Checked again under the write lock, so a key deleted since the Call was built gives
    // ERROR_KEY_DELETED and not a foreign key failure from the insert.
    if (const LONG gone = call.Exists(call.key); gone != ERROR_SUCCESS)
        return gone;
    // An update keeps the value's place in the enumeration order and the case of its first name.
    Statement upsert(call.db(),
                     "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
                     "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.Bind(1, call.key)
        .Bind(2, vsd::ToUtf8(value_name))
        .Bind(3, Folded(value_name))
        .Bind(4, std::int64_t{type})
        .BindBlob(5, stored.data(), stored.size());
    LONG error = call.Change(upsert);
    if (error == ERROR_SUCCESS)
        error = call.Touch(call.key);
    if (error != ERROR_SUCCESS)
        return error;
    return transaction.Commit();
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    WriteTransaction transaction(call.db());
    if (transaction.begun() != ERROR_SUCCESS)
        return transaction.begun();
    Statement remove(call.db(), "DELETE FROM vals WHERE key = ? AND folded = ?");
    if (const LONG error = call.Change(remove.Bind(1, call.key).Bind(2, Folded(name ? name : u"")));
        error != ERROR_SUCCESS)
        return error;
    // Has to be read before Touch, whose UPDATE would replace the count. Deleting nothing is not
    // an error to SQLite, so this is where a missing value is noticed, and the key's last write
    // time then stays as it was.
    if (sqlite3_changes(call.db()) == 0)
        return ERROR_FILE_NOT_FOUND;
    if (const LONG error = call.Touch(call.key); error != ERROR_SUCCESS)
        return error;
    return transaction.Commit();
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPWSTR key_class,
                   LPDWORD class_size, PFILETIME last_write) {
    if (!name || !name_size)
        return ERROR_INVALID_PARAMETER;
    // The index is a position in the current sorted list, not a lasting identity: with subkeys A,
    // B and C, deleting A moves B to index 0.
    return EnumerateRow(key,
                        "SELECT name, last_write FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?",
                        index, name, name_size, [&](const Statement& row, LONG named) -> LONG {
                            if (named != ERROR_SUCCESS)
                                return named;
                            // The terminator is written only if there is room for it, and
                            // `*class_size` has to be read for that before it is set to 0 below.
                            if (key_class && class_size && *class_size)
                                key_class[0] = 0;
                            if (class_size)
                                *class_size = 0;
                            if (last_write)
                                *last_write = vsd::ValueToFileTime(static_cast<ULONGLONG>(row.Int(1)));
                            return ERROR_SUCCESS;
                        });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD data_size) {
    if (!name || !name_size || (data && !data_size))
        return ERROR_INVALID_PARAMETER;
    // Ordering by rowid gives the order of first writing. Type and data are columns 1 and 2, as
    // CopyData and DescribeData expect. If the name fits but the data does not, the name has
    // already been copied when ERROR_MORE_DATA is returned.
    return EnumerateRow(key,
                        "SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?",
                        index, name, name_size, [&](const Statement& row, LONG named) -> LONG {
                            return named == ERROR_SUCCESS ? CopyData(row, 1, type, data, data_size)
                                                          : DescribeData(row, 1, type, data_size);
                        });
}

namespace {

// The longest name of the rows (in UTF-16 characters) and, for values, the largest data.
struct Extent {
    DWORD count = 0;
    DWORD longest_name = 0;
    DWORD largest_data = 0;
};

// Steps through every row and adds to `extent`, which must start out zeroed. As in EnumerateRow,
// `sql` must be a literal; its first column is the name and, if `with_data` is set, its second is
// the data.
LONG Measure(const Call& call, const char* sql, bool with_data, Extent* extent) {
    Statement query(call.db(), sql);
    query.Bind(1, call.key);
    for (;;) {
        const int result = query.Step();
        if (result == SQLITE_DONE)
            return ERROR_SUCCESS;
        if (result != SQLITE_ROW)
            return Failure(call.db(), result, false);
        ++extent->count;
        // Converted back to UTF-16 because the stored byte count can differ: "é" takes two bytes
        // in UTF-8 but counts as one character.
        extent->longest_name =
            std::max(extent->longest_name, static_cast<DWORD>(vsd::FromUtf8(query.Text(0)).size()));
        if (with_data)
            extent->largest_data = std::max(extent->largest_data, static_cast<DWORD>(query.Size(1)));
    }
}

}  // namespace

LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD, LPDWORD subkeys,
                      LPDWORD max_subkey_length, LPDWORD max_class_length, LPDWORD values,
                      LPDWORD max_value_name_length, LPDWORD max_value_length,
                      LPDWORD security_descriptor_size, PFILETIME last_write) {
    if (key_class && !class_size)
        return ERROR_INVALID_PARAMETER;
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    // All queries finish before the first output is written, so a failure leaves the caller's
    // variables untouched.
    Extent keys, vals;
    if (const LONG error = Measure(call, "SELECT name FROM keys WHERE parent = ?", false, &keys);
        error != ERROR_SUCCESS)
        return error;
    if (const LONG error = Measure(call, "SELECT name, data FROM vals WHERE key = ?", true, &vals);
        error != ERROR_SUCCESS)
        return error;
    Statement written(call.db(), "SELECT last_write FROM keys WHERE id = ?");
    if (const LONG error = call.Row(written.Bind(1, call.key), ERROR_KEY_DELETED); error != ERROR_SUCCESS)
        return error;
    // Keys of the device have no class and no security descriptor.
    if (key_class && *class_size)
        key_class[0] = 0;
    if (class_size)
        *class_size = 0;
    if (subkeys)
        *subkeys = keys.count;
    if (max_subkey_length)
        *max_subkey_length = keys.longest_name;
    if (max_class_length)
        *max_class_length = 0;
    if (values)
        *values = vals.count;
    if (max_value_name_length)
        *max_value_name_length = vals.longest_name;
    if (max_value_length)
        *max_value_length = vals.largest_data;
    if (security_descriptor_size)
        *security_descriptor_size = 0;
    if (last_write)
        *last_write = vsd::ValueToFileTime(static_cast<ULONGLONG>(written.Int(0)));
    return ERROR_SUCCESS;
}

// The handle is validated as in other calls, but the checkpoint covers the whole registry file and
// not just this key.
LONG RegFlushKey(HKEY key) {
    Call call(key);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    // Commits are already in the write-ahead log; a checkpoint moves them into the registry file itself.
    return Execute(call.db(), "PRAGMA wal_checkpoint(PASSIVE)", true);
}
