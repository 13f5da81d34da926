// The tag database library: the three list files (SIM entries, programs, contacts) that voice tags point at.
//
// A plain function interface over one opaque handle. Readers load a kind's list and hold it, together with
// the kind's cross-process mutex, until they free it; single look-ups take and drop the mutex themselves; the
// sync service writes whole files. Results are 0 or one of the negative VSDDB_E_ codes.
//
// "Unknown" is not "gone": VSDDB_E_NOTFOUND from a look-up (VSDDB_GetObject, VSDDB_GetPhoneNumber,
// VSDDB_ExcuteObject) means the list was read and holds no record with that id. VSDDB_E_FAILED means no list
// of the range could be read at all (every file missing, empty, damaged or its lock unobtainable), so nothing
// is known about the id: a caller that deletes tags whose target has gone must act only on VSDDB_E_NOTFOUND.
// No call throws; running out of memory gives VSDDB_E_MEMORY.
#pragma once

#include <cstdint>

#include "platform/core/time.h"
#include "platform/core/types.h"

inline constexpr int VSDDB_KIND_SIM = 0;
inline constexpr int VSDDB_KIND_APP = 1;
inline constexpr int VSDDB_KIND_CONTACT = 2;
inline constexpr int VSDDB_KIND_ALL = 100;

inline constexpr int32_t VSDDB_OK = 0;
inline constexpr int32_t VSDDB_E_NOTFOUND = -2;  // the list was read and has no such record; no such file
inline constexpr int32_t VSDDB_E_FILE = -3;      // a file could not be opened, read or fully written
inline constexpr int32_t VSDDB_E_MEMORY = -4;
inline constexpr int32_t VSDDB_E_ARG = -5;     // null handle, bad kind, negative count, null array
inline constexpr int32_t VSDDB_E_FAILED = -8;  // no list of the range could be read (unknown, not gone)

inline constexpr uint16_t VSDDB_DATALEN_MASK = 0x03FF;
inline constexpr uint16_t VSDDB_SEEN_MASK = 0x1C00;
inline constexpr uint16_t VSDDB_FLAG_SEEN = 0x0400;
inline constexpr uint16_t VSDDB_FLAG_SIMSOURCE = 0x2000;
inline constexpr uint16_t VSDDB_FLAG_UNAVAILABLE = 0x4000;

// One record as programs see it: the 8-byte file header, then the name (nameLength + 1 code units, NUL
// terminated) and the data (flags & VSDDB_DATALEN_MASK bytes); either pointer is null when not loaded or
// empty.
struct VSDDBObject {
    int32_t id;
    uint8_t nameLength;
    uint8_t isProgram;
    uint16_t flags;
    WCHAR* name;
    BYTE* data;
};

using VSDDBHandle = struct VSDDBDatabase*;

extern "C" {
VSDDBHandle VSDDB_Init(LPCWSTR folder);
int32_t VSDDB_Release(VSDDBHandle handle);
int32_t VSDDB_IsDBReady(VSDDBHandle handle, int kind);
int32_t VSDDB_GetDBFileTime(VSDDBHandle handle, int kind, FILETIME* time);
int32_t VSDDB_GetAllObject(VSDDBHandle handle, int kind, int32_t* count, VSDDBObject** objects,
                           BOOL loadNames, BOOL loadData);
int32_t VSDDB_FreeAllObject(VSDDBHandle handle, int kind);
int32_t VSDDB_GetObject(VSDDBHandle handle, int32_t id, int kind, VSDDBObject* object, BOOL loadName,
                        BOOL loadData);
int32_t VSDDB_GetPhoneNumber(VSDDBHandle handle, int32_t id, LPWSTR destination, int32_t capacity);
int32_t VSDDB_ExcuteObject(VSDDBHandle handle, int32_t id, int kind);
// Replaces a kind's file with `count` records under the kind's mutex. VSDDB_E_ARG for a negative count (an
// empty list is written with count 0), VSDDB_E_FILE when the mutex or the file cannot be had.
int32_t VSDDB_SaveDBObjectFile(VSDDBHandle handle, int kind, int32_t count, const VSDDBObject* objects);
}
