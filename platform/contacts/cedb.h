// The device's database calls: the contacts database behind the volume "\pim.vol", reached through the device
// library "Coredll.dll" (LoadLibraryW + GetProcAddressW, see the function types below), and the local heap
// that hands out the buffers those calls allocate.
//
// A database holds records; a record holds properties named by a property identifier whose low word is the
// value's type (CEVT_LPWSTR text, CEVT_UI4 numbers, ...). The device keeps one database with records, the
// "Contacts Database"; its record identifiers (CEOID) are the contacts' item identifiers of the contact
// store.
#pragma once

#include <cstddef>

#include "platform/core/time.h"
#include "platform/core/types.h"
#include "platform/core/unique_resource.h"

using HWND = struct HWND__*;

using CEOID = DWORD;
using PCEOID = CEOID*;
using CEPROPID = DWORD;

struct CEGUID {
    DWORD Data1;
    DWORD Data2;
    DWORD Data3;
    DWORD Data4;
};
using PCEGUID = CEGUID*;

// Value types: the low word of a property identifier.
inline constexpr WORD CEVT_I2 = 2;
inline constexpr WORD CEVT_I4 = 3;
inline constexpr WORD CEVT_BOOL = 11;
inline constexpr WORD CEVT_UI2 = 18;
inline constexpr WORD CEVT_UI4 = 19;
inline constexpr WORD CEVT_LPWSTR = 31;
inline constexpr WORD CEVT_FILETIME = 64;
inline constexpr WORD CEVT_BLOB = 65;
inline constexpr WORD TypeFromPropID(CEPROPID id) {
    return static_cast<WORD>(id & 0xFFFF);
}

struct CEBLOB {
    DWORD dwCount;
    BYTE* lpb;
};

union CEVALUNION {
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    FILETIME filetime;
    LPWSTR lpwstr;
    CEBLOB blob;
    BOOL boolVal;
};

struct CEPROPVAL {
    CEPROPID propid;
    WORD wLenData;
    WORD wFlags;  // CEDB_PROPNOTFOUND on a read of a property the record lacks
    CEVALUNION val;
};

// Read flags and property flags.
inline constexpr DWORD CEDB_ALLOWREALLOC = 0x00000001;
inline constexpr WORD CEDB_PROPNOTFOUND = 0x0100;
inline constexpr WORD CEDB_PROPDELETE = 0x0200;

// Open flags: CEDB_AUTOINCREMENT moves the read position on after each CeReadRecordProps.
inline constexpr DWORD CEDB_AUTOINCREMENT = 0x00000001;

// Seek types.
inline constexpr DWORD CEDB_SEEK_CEOID = 0x00000001;
inline constexpr DWORD CEDB_SEEK_BEGINNING = 0x00000002;
inline constexpr DWORD CEDB_SEEK_END = 0x00000004;
inline constexpr DWORD CEDB_SEEK_CURRENT = 0x00000008;

// A window that hears of the database's changes (the contact store's item messages, wParam = record id).
struct CENOTIFYREQUEST {
    DWORD dwSize;
    HWND hwnd;
    DWORD dwFlags;
    HANDLE hHeap;
    DWORD dwParam;
};

inline constexpr DWORD CEDB_MAXDBASENAMELEN = 32;
inline constexpr WORD OBJTYPE_INVALID = 0;
inline constexpr WORD OBJTYPE_DATABASE = 2;
inline constexpr WORD OBJTYPE_RECORD = 3;

struct CEDBASEINFOEX {
    WORD wVersion;
    WORD wNumSortOrder;
    DWORD dwFlags;
    WCHAR szDbaseName[CEDB_MAXDBASENAMELEN];
    DWORD dwDbaseType;
    DWORD dwNumRecords;
    DWORD dwSize;
    FILETIME ftLastModified;
};

struct CERECORDINFO {
    CEOID oidParent;
};

struct CEOIDINFOEX {
    WORD wVersion;
    WORD wObjType;
    union {
        CEDBASEINFOEX infDatabase;
        CERECORDINFO infRecord;
    };
};

// The object store of systems older than CE 5, where the contacts database lives without a mounted volume.
inline void CREATE_SYSTEMGUID(PCEGUID guid) {
    guid->Data1 = guid->Data2 = guid->Data3 = guid->Data4 = 0xFFFFFFFF;
}

// The exports of "Coredll.dll", by name.
using CeMountDBVolExFunction = BOOL (*)(PCEGUID guid, LPWSTR volume, LPVOID options, DWORD flags);
using CeUnmountDBVolFunction = BOOL (*)(PCEGUID guid);
using CeCreateSessionFunction = HANDLE (*)(PCEGUID guid);
using CeOpenDatabaseInSessionFunction = HANDLE (*)(HANDLE session, PCEGUID guid, PCEOID oid, LPWSTR name,
                                                   LPVOID sort, DWORD flags, CENOTIFYREQUEST* request);
using CeOidGetInfoEx2Function = BOOL (*)(PCEGUID guid, CEOID oid, CEOIDINFOEX* info);
using CeSeekDatabaseExFunction = CEOID (*)(HANDLE database, DWORD seek_type, DWORD value, WORD value_count,
                                           LPDWORD index);
using CeReadRecordPropsFunction = CEOID (*)(HANDLE database, DWORD flags, WORD* prop_count,
                                            CEPROPID* prop_ids, BYTE** buffer, DWORD* buffer_size);
using CeFindFirstDatabaseExFunction = HANDLE (*)(PCEGUID guid, DWORD database_type);
using CeFindNextDatabaseExFunction = CEOID (*)(HANDLE find, PCEGUID guid);
using CeOpenDatabaseExFunction = HANDLE (*)(PCEGUID guid, PCEOID oid, LPWSTR name, CEPROPID sort, DWORD flags,
                                            CENOTIFYREQUEST* request);
using CeSeekDatabaseFunction = CEOID (*)(HANDLE database, DWORD seek_type, DWORD value, LPDWORD index);

// The local heap. LocalReAlloc of null allocates; LocalFree of null is fine and returns null.
using HLOCAL = void*;
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
HLOCAL LocalReAlloc(HLOCAL memory, std::size_t bytes, UINT flags);
HLOCAL LocalFree(HLOCAL memory);
std::size_t LocalSize(HLOCAL memory);

namespace vsd {
// A block of the local heap, read as T; freed with LocalFree.
template <class T>
class UniqueLocal : public UniqueResource<HLOCAL, LocalFree> {
  public:
    using UniqueResource::UniqueResource;
    T* data() const { return static_cast<T*>(get()); }
};
}  // namespace vsd
