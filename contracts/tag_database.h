// The tag database library: the three list files (SIM entries, programs, contacts) that voice tags point at.
//
// A plain function interface over one opaque handle. Readers load a kind's list and hold it, together with
// the kind's cross-process mutex, until they free it; single look-ups take and drop the mutex themselves; the
// sync service writes whole files. Results are 0 or one of the negative VSDDB_E_ codes.
#pragma once

#include <cstdint>

#include "platform/core/time.h"
#include "platform/core/types.h"

inline constexpr int VSDDB_KIND_SIM = 0;
inline constexpr int VSDDB_KIND_APP = 1;
inline constexpr int VSDDB_KIND_CONTACT = 2;
inline constexpr int VSDDB_KIND_ALL = 100;

inline constexpr int32_t VSDDB_OK = 0;
inline constexpr int32_t VSDDB_E_NOTFOUND = -2;
inline constexpr int32_t VSDDB_E_FILE = -3;
inline constexpr int32_t VSDDB_E_MEMORY = -4;
inline constexpr int32_t VSDDB_E_ARG = -5;
inline constexpr int32_t VSDDB_E_FAILED = -8;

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
int32_t VSDDB_SaveDBObjectFile(VSDDBHandle handle, int kind, int32_t count, const VSDDBObject* objects);
}
