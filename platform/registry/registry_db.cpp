#include "platform/registry/registry_db.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "platform/core/device.h"
#include "platform/core/sqlite_error.h"
#include "platform/registry/registry.h"

namespace vsd::registry {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr int kBusyRetryMs = 5;

// Keys form a tree through `parent` (null for the three roots); deleting a key takes its subkeys and values
// with it. `folded` is the case-folded name that look-ups and the uniqueness rule use; `name` keeps the case
// it was created with. Key ids are never reused, so a handle to a deleted key cannot reach a newer one.
constexpr char kSchema[] = R"(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    last_write INTEGER NOT NULL DEFAULT 0,
    UNIQUE(parent, folded));
CREATE TABLE vals(
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
INSERT INTO keys(id, parent, name, folded) VALUES
    (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
    (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
    (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');
PRAGMA user_version = 1;
)";

thread_local std::string t_failure;

struct Shared {
    std::mutex lock;
    sqlite3* db = nullptr;
    std::filesystem::path path;
    // Prepared statements of `db`, by their SQL text (always a literal, so its address names it).
    std::unordered_map<const char*, sqlite3_stmt*> statements;
};

Shared& Process() {
    static auto* shared = new Shared;  // never destroyed: registry calls may come during exit
    return *shared;
}

void Close(Shared& shared) {
    for (const auto& [sql, statement] : shared.statements)
        sqlite3_finalize(statement);
    shared.statements.clear();
    if (shared.db)
        sqlite3_close_v2(shared.db);
    shared.db = nullptr;
}

void CloseAtExit() {
    Shared& shared = Process();
    std::lock_guard guard(shared.lock);
    Close(shared);
}

int UserVersion(sqlite3* db, int* version) {
    Statement query(db, "PRAGMA user_version");
    const int result = query.Step();
    if (result == SQLITE_ROW)
        *version = static_cast<int>(query.Int(0));
    return result == SQLITE_ROW ? SQLITE_OK : result;
}

// Makes the tables of a new registry, or checks that an existing file is a registry of this layout.
LONG PrepareSchema(sqlite3* db) {
    int version = 0;
    if (const int result = UserVersion(db, &version); result != SQLITE_OK)
        return Failure(db, result, false);
    if (version == kSchemaVersion)
        return ERROR_SUCCESS;
    if (version != 0)
        return Failure("the registry file has an unknown layout", ERROR_BADDB);
    WriteTransaction transaction(db);
    if (transaction.begun() != ERROR_SUCCESS)
        return transaction.begun();
    if (const int result = UserVersion(db, &version); result != SQLITE_OK)
        return Failure(db, result, false);
    if (version == kSchemaVersion)
        return ERROR_SUCCESS;  // another process made it meanwhile
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (const int result = tables.Step(); result != SQLITE_ROW)
        return Failure(db, result, false);
    if (tables.Int(0) != 0)
        return Failure("the file holds a database that is not a registry", ERROR_BADDB);
    if (const LONG error = Execute(db, kSchema, true); error != ERROR_SUCCESS)
        return error;
    return transaction.Commit();
}

}  // namespace

LONG Failure(std::string what, LONG error) {
    t_failure = std::move(what);
    return error;
}

LONG Failure(sqlite3* db, int result, bool writing) {
    t_failure = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    return static_cast<LONG>(ErrorFromSqlite(result, writing));
}

Connection::Connection() : guard_(Process().lock), db_(Process().db) {}

const std::filesystem::path& Connection::file() const {
    return Process().path;
}

LONG Connection::Open() {
    Shared& shared = Process();
    const std::filesystem::path path = DeviceRegistryFile();
    if (db_ && shared.path == path)
        return ERROR_SUCCESS;
    Close(shared);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path.parent_path(), ec)) {
        return Failure("there is no device at " + path.parent_path().string(), ERROR_CANTOPEN);
    }
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    LONG error = result == SQLITE_OK ? ERROR_SUCCESS : Failure(db, result, false);
    if (error == ERROR_SUCCESS) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        // The first statement reads the file header: a damaged file shows up here. Turning a new file to
        // write-ahead logging needs a lock SQLite does not wait for with the busy timeout, so programs that
        // open the registry of a new device at the same time try again while it is busy.
        for (int waited = 0;; waited += kBusyRetryMs) {
            error = Execute(db, "PRAGMA journal_mode=WAL", false);
            if (error == ERROR_SUCCESS || (sqlite3_extended_errcode(db) & 0xFF) != SQLITE_BUSY ||
                waited >= kBusyTimeoutMs) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMs));
        }
    }
    if (error == ERROR_SUCCESS)
        error = Execute(db, "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL", false);
    if (error == ERROR_SUCCESS)
        error = PrepareSchema(db);
    if (error != ERROR_SUCCESS) {
        sqlite3_close_v2(db);  // a later call tries again: the file may have been repaired
        return error;
    }
    db_ = db;
    shared.path = path;
    // Closing at exit folds this process's write-ahead log into the file when it is the last one open.
    static const bool close_at_exit = std::atexit(CloseAtExit) == 0;
    (void)close_at_exit;
    return ERROR_SUCCESS;
}

// Statements on the process's open connection are prepared once and reused (the caller holds the connection's
// lock); one still in use, and any made while a connection is being opened, are prepared for one use.
Statement::Statement(sqlite3* db, const char* sql) : result_(SQLITE_OK) {
    Shared& shared = Process();
    const bool shareable = db == shared.db;
    if (shareable) {
        if (const auto it = shared.statements.find(sql); it != shared.statements.end()) {
            if (!sqlite3_stmt_busy(it->second)) {
                statement_ = it->second;
                cached_ = true;
                return;
            }
        }
    }
    const bool keep = shareable && !shared.statements.contains(sql);
    result_ = sqlite3_prepare_v3(db, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement_, nullptr);
    if (keep && result_ == SQLITE_OK) {
        shared.statements.emplace(sql, statement_);
        cached_ = true;
    }
}

Statement::~Statement() {
    if (!cached_) {
        sqlite3_finalize(statement_);
        return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (result_ == SQLITE_OK)
        result_ = sqlite3_bind_int64(statement_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
    if (result_ == SQLITE_OK) {
        result_ = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                    SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
    static const char kEmpty = 0;  // a null pointer would bind NULL, and data is NOT NULL
    if (result_ == SQLITE_OK) {
        result_ = sqlite3_bind_blob64(statement_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
    }
    return *this;
}

int Statement::Step() {
    if (result_ != SQLITE_OK && result_ != SQLITE_ROW)
        return result_;
    return result_ = sqlite3_step(statement_);
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, column))
                : "";
}

const void* Statement::Blob(int column) const {
    return sqlite3_column_blob(statement_, column);
}

std::size_t Statement::Size(int column) const {
    return static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
}

WriteTransaction::WriteTransaction(sqlite3* db) : db_(db), begun_(Execute(db, "BEGIN IMMEDIATE", true)) {}

WriteTransaction::~WriteTransaction() {
    if (begun_ == ERROR_SUCCESS && !done_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

LONG WriteTransaction::Commit() {
    done_ = true;
    const LONG error = Execute(db_, "COMMIT", true);
    if (error != ERROR_SUCCESS)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
}

LONG Execute(sqlite3* db, const char* sql, bool writing) {
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return result == SQLITE_OK ? ERROR_SUCCESS : Failure(db, result, writing);
}

}  // namespace vsd::registry

std::string vsd::LastRegistryFailure() {
    return registry::t_failure;
}
