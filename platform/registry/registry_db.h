// The SQLite side of the registry: one connection per process, opened on the registry file of the current
// device, and the few statements the registry functions are made of.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/core/types.h"

namespace vsd::registry {

// Key ids of the three roots; HKEY_CLASSES_ROOT + n has id n + 1.
inline constexpr std::int64_t kFirstRootId = 1;
inline constexpr std::int64_t kLastRootId = 3;

// Records why a call failed (for LastRegistryFailure) and turns an SQLite result into a Win32 error code.
LONG Failure(sqlite3* db, int result, bool writing);
LONG Failure(std::string what, LONG error);

// The process's connection, locked for the duration of one registry call.
class Connection {
  public:
    Connection();
    // ERROR_SUCCESS once the registry of the current device is open, creating the file (and its tables) when
    // the device exists and has none yet.
    LONG Open();
    sqlite3* db() const { return db_; }
    // The registry file that is open.
    const std::filesystem::path& file() const;

  private:
    std::unique_lock<std::mutex> guard_;
    sqlite3*& db_;
};

// A prepared statement; a failed preparation shows up as the result of Step.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, const std::string& text);
    Statement& BindBlob(int index, const void* data, std::size_t size);
    int Step();  // SQLITE_ROW, SQLITE_DONE or an error
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    const void* Blob(int column) const;
    std::size_t Size(int column) const;

  private:
    sqlite3_stmt* statement_ = nullptr;
    int result_;
    bool cached_ = false;
};

// BEGIN IMMEDIATE: writers wait for each other up front instead of failing halfway.
class WriteTransaction {
  public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    LONG begun() const { return begun_; }
    LONG Commit();

  private:
    sqlite3* db_;
    LONG begun_;
    bool done_ = false;
};

LONG Execute(sqlite3* db, const char* sql, bool writing);

}  // namespace vsd::registry
