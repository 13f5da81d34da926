// The one mapping from SQLite results to the Win32 errors the device reports for its SQLite stores (the
// registry and the contacts database).
#pragma once

#include <sqlite3.h>

#include "platform/core/types.h"

namespace vsd {

inline DWORD ErrorFromSqlite(int result, bool writing) {
    switch (result & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
            return ERROR_BADDB;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_CANTOPEN;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        default:  // busy beyond the time-out, I/O errors, a full or read-only disk
            return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

}  // namespace vsd
