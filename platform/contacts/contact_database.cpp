/*
 * Keeps the device's contacts in an SQLite file and turns stored properties into the CEPROPVAL
 * buffers that device programs read. A record is a row in records plus one row per property in
 * properties, and callers see its row number with kItemIdBit set. Writers work inside a
 * transaction, commit, and only then post messages to the windows in the listeners table, which
 * lives in the same file. Statements are prepared once per connection and borrowed through Query,
 * which resets them after use. Failures leave their text in failure_ and their code in the last
 * error.
 */
#include "platform/contacts/contact_database.h"

#include <sqlite3.h>

#include <cstring>
#include <map>

#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/core/sqlite_error.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"

namespace vsd {
namespace {

// How long a call waits for another connection's lock on the file before SQLite gives up with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Runs at each open, hence IF NOT EXISTS. AUTOINCREMENT keeps the number of a deleted record from
// going to a new one, so an old CEOID cannot come to mean another contact. The value column has no
// type because it holds texts and numbers alike; a missing property has no row instead of a null.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records(oid INTEGER PRIMARY KEY AUTOINCREMENT);"
    "CREATE TABLE IF NOT EXISTS properties(oid INTEGER NOT NULL, id INTEGER NOT NULL, value NOT NULL,"
    "  PRIMARY KEY(oid, id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS listeners(hwnd INTEGER PRIMARY KEY, process INTEGER NOT NULL,"
    "  what INTEGER NOT NULL);";

// Maps older property identifiers to the ones used for storage. The older ones listed all end in
// 0x001F, which is 31, CEVT_LPWSTR.
constexpr struct {
    CEPROPID older;
    CEPROPID current;
} kOlderIds[] = {
    {0x3A06001F, contact_property::kFirstName}, {0x3A11001F, contact_property::kLastName},
    {0x3A16001F, contact_property::kCompany},   {0x4013001F, contact_property::kFileAs},
    {0x3A09001F, contact_property::kHome},      {0x3A1C001F, contact_property::kMobile},
    {0x3A08001F, contact_property::kWork},      {0x3A2F001F, contact_property::kHome2},
    {0x4007001F, contact_property::kWork2},     {0x3A1E001F, contact_property::kCar},
    {0x3A1D001F, contact_property::kRadio},     {0x4004001F, contact_property::kAssistant},
};

// Undoes the marking of record identifiers: kItemIdBit | 7 gives row 7. It does not check that the
// bit was set; Exists and Read do that first.
DWORD RowOf(CEOID record) {
    return record & ~kItemIdBit;
}

}  // namespace

// Reading and writing both go through this mapping, so a value stored under an older identifier is
// found under the current one and the other way round. Identifiers outside the table pass
// unchanged.
CEPROPID CurrentPropertyId(CEPROPID id) {
    for (const auto& pair : kOlderIds) {
        if (pair.older == id)
            return pair.current;
    }
    return id;
}

// Fills one block with an array of CEPROPVAL followed by the texts it points to, so the caller
// frees a single buffer. With ids, there is one entry per requested identifier in the requested
// order, marked CEDB_PROPNOTFOUND if missing; without ids, count is ignored and each stored
// property is returned. *size changes only when the buffer given is null or too small.
bool PackProperties(const PropertyList& record, const CEPROPID* ids, WORD count, DWORD flags, BYTE** buffer,
                    DWORD* size) {
    if (!buffer || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Which stored value answers each requested identifier (null: missing).
    std::vector<std::pair<CEPROPID, const PropertyValue*>> answers;
    if (ids) {
        for (WORD i = 0; i < count; ++i) {
            const CEPROPID wanted = CurrentPropertyId(ids[i]);
            const PropertyValue* found = nullptr;
            for (const auto& value : record) {
                // The type is compared with the identifier as requested, not as mapped, because
                // the switch below picks the union member by the requested type.
                if (value.id == wanted && TypeFromPropID(value.id) == TypeFromPropID(ids[i]))
                    found = &value;
            }
            answers.emplace_back(ids[i], found);
        }
    } else {
        for (const auto& value : record)
            answers.emplace_back(value.id, &value);
    }
    // Two texts "Jane" and "Doe" need 2 * sizeof(CEPROPVAL) + 10 + 8 bytes, each text counted with
    // its terminator.
    std::size_t needed = answers.size() * sizeof(CEPROPVAL);
    for (const auto& [id, value] : answers) {
        if (value && TypeFromPropID(value->id) == CEVT_LPWSTR)
            needed += (value->text.size() + 1) * sizeof(WCHAR);
    }
    // The size goes back to the caller as a DWORD, so a larger sum would be cut off.
    if (needed > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (!*buffer || *size < needed) {
        // Without leave to reallocate, the caller learns the needed size and can call again with a
        // larger buffer.
        if (!(flags & CEDB_ALLOWREALLOC)) {
            *size = static_cast<DWORD>(needed);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        // The result goes into a variable of its own, so on failure *buffer and *size still hold
        // what the caller passed.
        auto* grown = static_cast<BYTE*>(LocalReAlloc(*buffer, needed, LMEM_FIXED));
        if (!grown) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        *buffer = grown;
        *size = static_cast<DWORD>(needed);
    }
    auto* values = reinterpret_cast<CEPROPVAL*>(*buffer);
    // The texts begin right behind the last array entry; this pointer moves on past each
    // terminator as texts are copied.
    auto* text = reinterpret_cast<WCHAR*>(*buffer + answers.size() * sizeof(CEPROPVAL));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& [id, value] = answers[i];
        CEPROPVAL& out = values[i];
        std::memset(&out, 0, sizeof out);
        // The entry carries the identifier the caller asked for, even an older one, so the caller
        // can match it to its request.
        out.propid = id;
        if (!value) {
            out.wFlags = CEDB_PROPNOTFOUND;
            continue;
        }
        switch (TypeFromPropID(id)) {
            case CEVT_LPWSTR: {
                std::memcpy(text, value->text.data(), value->text.size() * sizeof(WCHAR));
                text[value->text.size()] = 0;
                out.val.lpwstr = text;
                // wLenData has only 16 bits: a text of 40000 units takes 80002 bytes with its
                // terminator and is reported as 65535, though it is copied whole.
                out.wLenData = static_cast<WORD>(
                    std::min<std::size_t>((value->text.size() + 1) * sizeof(WCHAR), 0xFFFF));
                text += value->text.size() + 1;
                break;
            }
            case CEVT_I2:
            case CEVT_UI2:
                // iVal and uiVal share their storage, so one assignment serves the signed and the
                // unsigned type.
                out.val.uiVal = static_cast<USHORT>(value->number);
                break;
            case CEVT_BOOL:
                out.val.boolVal = value->number != 0;
                break;
            default:
                out.val.ulVal = value->number;
                break;
        }
    }
    return true;
}

// --- The connection --------------------------------------------------------------------------------------

struct ContactDatabase::Connection {
    sqlite3* db = nullptr;
    // Since the key is an address, a text passed to Prepare must outlive the connection, as
    // literals and constants do. AddAll and Change share the statements of kPut and kDrop.
    std::map<const char*, sqlite3_stmt*> statements;  // by the text's address: each call site has its own

    // The statements belong to the connection and are finalized before it closes; otherwise
    // sqlite3_close_v2 would keep the database open behind the scenes.
    ~Connection() {
        for (auto& [sql, statement] : statements)
            sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
    // Returns null if the text cannot be compiled. The null stays in the map, so the next call
    // tries again. The connection keeps ownership, and callers must not finalize the result.
    sqlite3_stmt* Prepare(const char* sql) {
        auto& statement = statements[sql];
        if (!statement &&
            sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            statement = nullptr;
        return statement;
    }
};

namespace {

// A prepared statement for one use: reset and unbound when it goes.
class Query {
  public:
    Query(sqlite3_stmt* statement) : statement_(statement) {}
    ~Query() {
        if (statement_) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    explicit operator bool() const { return statement_ != nullptr; }
    Query& Bind(int index, sqlite3_int64 value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Query& Bind(int index, const WString& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not live until Step. The
        // length is given in bytes: "Jane" is 8.
        sqlite3_bind_text16(statement_, index, text.data(), static_cast<int>(text.size() * sizeof(WCHAR)),
                            SQLITE_TRANSIENT);
        return *this;
    }
    // A statement that failed to prepare yields SQLITE_MISUSE here, so callers need to check only
    // the result of Step.
    int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }
    sqlite3_int64 Int(int column) { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    WString Text(int column) {
        // The text is fetched before its length because this call may convert the value to UTF-16,
        // and the byte count has to be that of the converted text.
        const auto* text = static_cast<const WCHAR*>(sqlite3_column_text16(statement_, column));
        const int bytes = sqlite3_column_bytes16(statement_, column);
        return text ? WString(text, static_cast<std::size_t>(bytes) / sizeof(WCHAR)) : WString();
    }

  private:
    sqlite3_stmt* statement_;
};

int Execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

std::string ContactDatabase::FilePath() {
    return (DeviceFileSystemRoot() / "pim.vol").string();
}

// Opens the file, creating it only if create is set. On failure it returns null, writes the reason
// to *error, which must not be null, and sets the last error.
std::unique_ptr<ContactDatabase> ContactDatabase::Open(bool create, std::string* error) {
    const std::string path = FilePath();
    std::error_code ec;
    // Checked beforehand so that a missing file gives ERROR_FILE_NOT_FOUND and a message of its
    // own instead of SQLite's general open error.
    if (!std::filesystem::is_regular_file(path, ec) && !create) {
        *error = "there is no contacts database " + path;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    int result = sqlite3_open_v2(path.c_str(), &connection->db,
                                 SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
    if (result == SQLITE_OK) {
        // Set before the first statement, so that the setup below also waits if another process is
        // holding the file.
        sqlite3_busy_timeout(connection->db, kBusyTimeoutMs);
        // Texts are UTF-16 on the device: a new file keeps them so (an existing file keeps its own encoding).
        // Then the first statement that reads the file's header: a damaged file shows up here.
        result = Execute(connection->db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL");
    }
    if (result == SQLITE_OK)
        result = Execute(connection->db, "PRAGMA synchronous=NORMAL");
    if (result == SQLITE_OK)
        result = Execute(connection->db, kSchema);
    if (result != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. It carries the detailed
        // message, and Connection closes it on return.
        const DWORD code = ErrorFromSqlite(result, false);
        *error = std::string(code == ERROR_BADDB ? "the contacts database is damaged: "
                                                 : "cannot open the contacts database: ") +
                 path + ": " + (connection->db ? sqlite3_errmsg(connection->db) : sqlite3_errstr(result));
        SetLastError(code);
        return nullptr;
    }
    return std::unique_ptr<ContactDatabase>(new ContactDatabase(std::move(connection)));
}

ContactDatabase::ContactDatabase(std::unique_ptr<Connection> connection) : db_(std::move(connection)) {}
ContactDatabase::~ContactDatabase() = default;

// Must run before any further SQLite call on the connection, such as ROLLBACK, since that would
// replace the message and code read here. ERROR_SUCCESS means that the code is derived from
// SQLite's. The result is false so that callers can return it directly.
bool ContactDatabase::Fail(const char* what, DWORD error) {
    failure_ = std::string(what) + ": " + sqlite3_errmsg(db_->db);
    SetLastError(error == ERROR_SUCCESS ? ErrorFromSqlite(sqlite3_errcode(db_->db), false) : error);
    return false;
}

long ContactDatabase::Count() {
    Query query(db_->Prepare("SELECT count(*) FROM records"));
    if (query.Step() != SQLITE_ROW) {
        Fail("cannot count the contacts", ERROR_SUCCESS);
        return -1;
    }
    return static_cast<long>(query.Int(0));
}

// Lists the identifiers in ascending row order, the order RecordIdAt counts in. If a step fails,
// the ones read so far are returned and the failure is recorded.
std::vector<CEOID> ContactDatabase::RecordIds() {
    std::vector<CEOID> ids;
    Query query(db_->Prepare("SELECT oid FROM records ORDER BY oid"));
    int result;
    while ((result = query.Step()) == SQLITE_ROW)
        ids.push_back(kItemIdBit | static_cast<DWORD>(query.Int(0)));
    if (result != SQLITE_DONE)
        Fail("cannot list the contacts", ERROR_SUCCESS);
    return ids;
}

CEOID ContactDatabase::RecordIdAt(long position) {
    // SQLite treats a negative offset as 0, which would return the first record.
    if (position < 0)
        return 0;
    Query query(db_->Prepare("SELECT oid FROM records ORDER BY oid LIMIT 1 OFFSET ?"));
    query.Bind(1, position);
    return query.Step() == SQLITE_ROW ? kItemIdBit | static_cast<DWORD>(query.Int(0)) : 0;
}

bool ContactDatabase::Exists(CEOID record) {
    // Without this check a bare row number such as 7 would pass for the record kItemIdBit | 7.
    if (!(record & kItemIdBit))
        return false;
    Query query(db_->Prepare("SELECT 1 FROM records WHERE oid = ?"));
    query.Bind(1, RowOf(record));
    return query.Step() == SQLITE_ROW;
}

// Gives nullopt for an unknown record as well as for a failed read, but only the failed read goes
// through Fail. A record without properties gives an empty list.
std::optional<PropertyList> ContactDatabase::Read(CEOID record) {
    if (!(record & kItemIdBit))
        return std::nullopt;
    // One row per property, or one row of nulls for a record without any.
    Query query(
        db_->Prepare("SELECT p.id, p.value FROM records r LEFT JOIN properties p ON p.oid = r.oid "
                     "WHERE r.oid = ?"));
    query.Bind(1, RowOf(record));
    PropertyList properties;
    bool exists = false;
    int result;
    while ((result = query.Step()) == SQLITE_ROW) {
        exists = true;
        if (query.IsNull(0))
            continue;
        PropertyValue value;
        value.id = static_cast<CEPROPID>(query.Int(0));
        if (TypeFromPropID(value.id) == CEVT_LPWSTR)
            value.text = query.Text(1);
        else
            value.number = static_cast<DWORD>(query.Int(1));
        properties.push_back(std::move(value));
    }
    if (result != SQLITE_DONE) {
        Fail("cannot read a contact", ERROR_SUCCESS);
        return std::nullopt;
    }
    if (!exists)
        return std::nullopt;
    return properties;
}

namespace {

// Writes or removes one property (an empty text removes it).
bool Store(sqlite3_stmt* put, sqlite3_stmt* drop, DWORD row, const PropertyValue& value) {
    const CEPROPID id = CurrentPropertyId(value.id);
    if (TypeFromPropID(id) == CEVT_LPWSTR && value.text.empty()) {
        Query query(drop);
        query.Bind(1, row).Bind(2, id);
        return query.Step() == SQLITE_DONE;
    }
    Query query(put);
    query.Bind(1, row).Bind(2, id);
    if (TypeFromPropID(id) == CEVT_LPWSTR)
        query.Bind(3, value.text);
    else
        query.Bind(3, value.number);
    return query.Step() == SQLITE_DONE;
}

constexpr const char* kPut = "INSERT OR REPLACE INTO properties(oid, id, value) VALUES(?, ?, ?)";
constexpr const char* kDrop = "DELETE FROM properties WHERE oid = ? AND id = ?";

}  // namespace

// 0 can stand for failure because a real identifier has kItemIdBit set.
CEOID ContactDatabase::Add(const PropertyList& properties, bool identify, ChangeSource source) {
    const std::vector<CEOID> added = AddAll({properties}, identify, source);
    return added.empty() ? 0 : added.front();
}

// Adds all the contacts or none, returning their identifiers in the order given. A failure returns
// an empty list, and so does an empty input.
std::vector<CEOID> ContactDatabase::AddAll(const std::vector<PropertyList>& contacts, bool identify,
                                           ChangeSource source) {
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through the changes.
    if (Execute(db_->db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        Fail("cannot add a contact", ERROR_SUCCESS);
        return {};
    }
    bool ok = true;
    std::vector<CEOID> records;
    {
        sqlite3_stmt* put = db_->Prepare(kPut);
        sqlite3_stmt* drop = db_->Prepare(kDrop);
        for (std::size_t i = 0; ok && i < contacts.size(); ++i) {
            DWORD row = 0;
            ok = Query(db_->Prepare("INSERT INTO records DEFAULT VALUES")).Step() == SQLITE_DONE;
            if (ok) {
                row = static_cast<DWORD>(sqlite3_last_insert_rowid(db_->db));
                // The row number must leave kItemIdBit free, or joining the two would lose
                // information and RowOf could not recover the row.
                ok = row != 0 && row < kItemIdBit;
            }
            for (const auto& value : contacts[i]) {
                // An identifier property supplied by the caller is skipped, since it would name
                // another record; with identify set, the new row number is stored instead.
                if (ok && CurrentPropertyId(value.id) != contact_property::kIdentifier)
                    ok = Store(put, drop, row, value);
            }
            if (ok && identify)
                ok = Store(put, drop, row, PropertyValue{contact_property::kIdentifier, row, {}});
            records.push_back(kItemIdBit | row);
        }
    }
    if (!ok || Execute(db_->db, "COMMIT") != SQLITE_OK) {
        Fail("cannot add a contact", ERROR_SUCCESS);
        // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection
        // would then fail.
        Execute(db_->db, "ROLLBACK");
        return {};
    }
    // Messages go out only after the commit, so a window that reads the record on hearing of it
    // finds it.
    for (const CEOID record : records)
        Notify(record, kItemCreated, source);
    return records;
}

// Applies set first and removed second, so a property named in both ends up removed. Either
// everything is applied or nothing, and properties in neither list stay as they are.
bool ContactDatabase::Change(CEOID record, const PropertyList& set, const std::vector<CEPROPID>& removed,
                             ChangeSource source) {
    if (Execute(db_->db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("cannot change a contact", ERROR_SUCCESS);
    // Asked inside the transaction: with the write lock held, no other connection can delete the
    // record before the changes are written.
    bool ok = Exists(record);
    if (!ok) {
        Execute(db_->db, "ROLLBACK");
        // Set by hand instead of through Fail, because SQLite has no error to report for a record
        // that is simply absent.
        failure_ = "there is no such contact";
        SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    sqlite3_stmt* put = db_->Prepare(kPut);
    sqlite3_stmt* drop = db_->Prepare(kDrop);
    for (const auto& value : set) {
        if (ok)
            ok = Store(put, drop, RowOf(record), value);
    }
    for (const CEPROPID id : removed) {
        if (ok) {
            Query query(drop);
            query.Bind(1, RowOf(record)).Bind(2, CurrentPropertyId(id));
            ok = query.Step() == SQLITE_DONE;
        }
    }
    if (!ok || Execute(db_->db, "COMMIT") != SQLITE_OK) {
        Fail("cannot change a contact", ERROR_SUCCESS);
        Execute(db_->db, "ROLLBACK");
        return false;
    }
    Notify(record, kItemChanged, source);
    return true;
}

bool ContactDatabase::Remove(CEOID record, ChangeSource source) {
    if (!Exists(record)) {
        failure_ = "there is no such contact";
        SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    if (Execute(db_->db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("cannot delete a contact", ERROR_SUCCESS);
    bool ok;
    {
        // The schema has no foreign key that would clear the properties along with the record, so
        // both tables are emptied here in one transaction.
        Query properties(db_->Prepare("DELETE FROM properties WHERE oid = ?"));
        properties.Bind(1, RowOf(record));
        Query row(db_->Prepare("DELETE FROM records WHERE oid = ?"));
        row.Bind(1, RowOf(record));
        ok = properties.Step() == SQLITE_DONE && row.Step() == SQLITE_DONE;
    }
    if (!ok || Execute(db_->db, "COMMIT") != SQLITE_OK) {
        Fail("cannot delete a contact", ERROR_SUCCESS);
        Execute(db_->db, "ROLLBACK");
        return false;
    }
    Notify(record, kItemDeleted, source);
    return true;
}

// A window has one entry: a second call replaces its mask instead of adding to it, and 0 removes
// it. Removal comes before the window check, so a window already destroyed can still be taken off
// the list.
bool ContactDatabase::Listen(HWND window, DWORD what) {
    const auto hwnd = static_cast<sqlite3_int64>(reinterpret_cast<std::uintptr_t>(window));
    if (what == 0) {
        Query query(db_->Prepare("DELETE FROM listeners WHERE hwnd = ?"));
        query.Bind(1, hwnd);
        return query.Step() == SQLITE_DONE || Fail("cannot stop the notifications", ERROR_SUCCESS);
    }
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Query query(db_->Prepare("INSERT OR REPLACE INTO listeners(hwnd, process, what) VALUES(?, ?, ?)"));
    query.Bind(1, hwnd).Bind(2, GetCurrentProcessId()).Bind(3, what);
    return query.Step() == SQLITE_DONE || Fail("cannot start the notifications", ERROR_SUCCESS);
}

// Posts the message to each window whose mask includes this source of change. Nothing is reported
// back, since the change is already committed by then.
void ContactDatabase::Notify(CEOID record, UINT device_message, ChangeSource source) {
    const bool desktop = source == ChangeSource::kDesktop;
    const DWORD wanted = desktop ? kNotifyDesktopChanges : kNotifyDeviceChanges;
    // The desktop's messages are the device's moved by 5 (0x8100 -> 0x8105, ...).
    const UINT message = desktop ? device_message + (kItemCreatedByDesktop - kItemCreated) : device_message;
    // The handles are collected first so that the SELECT is finished and reset before rows of the
    // same table are deleted below.
    std::vector<HWND> windows;
    {
        Query query(db_->Prepare("SELECT hwnd FROM listeners WHERE what & ? != 0"));
        query.Bind(1, wanted);
        while (query.Step() == SQLITE_ROW)
            windows.push_back(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(query.Int(0))));
    }
    for (HWND window : windows) {
        // An entry is dropped only if posting failed and the window no longer exists; a living
        // window that could not take the message stays registered.
        if (PostMessageW(window, message, record, 0) || IsWindow(window))
            continue;
        Query drop(db_->Prepare("DELETE FROM listeners WHERE hwnd = ?"));
        drop.Bind(1, static_cast<sqlite3_int64>(reinterpret_cast<std::uintptr_t>(window)));
        drop.Step();
    }
}

}  // namespace vsd
