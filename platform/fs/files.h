// Files and folders of the device, with the phone's semantics.
//
// Paths are device paths: "\" is the root, components are separated by backslashes (forward slashes are taken
// as backslashes), names are case-insensitive and case-preserving, and a path with its terminator fits
// MAX_PATH. A path can never leave the device: ".." is refused and links are never followed. Failures return
// FALSE, INVALID_HANDLE_VALUE, INVALID_FILE_ATTRIBUTES or 0xFFFFFFFF as each function says, with the last
// error set. docs/device.md tells how the device keeps files, attributes and share modes on the host.
#pragma once

#include <cstddef>

#include "platform/core/handles.h"
#include "platform/core/time.h"
#include "platform/core/types.h"
#include "platform/core/unique_resource.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;

inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;  // object identifier: stable for the life of the file
    WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Share modes hold between all handles of the device, in this process and in others: an open that would read
// what another handle denies reading (or deny what another handle already does) fails with
// ERROR_SHARING_VIOLATION. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with
// ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with ERROR_FILE_EXISTS. A read-only file cannot be opened for
// writing (ERROR_ACCESS_DENIED), nor can a folder be opened at all. The attribute bits of
// `flags_and_attributes` apply to a file that is created, which is also marked archive.
HANDLE CreateFileW(LPCWSTR path, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
// Reads up to `count` bytes; TRUE with 0 bytes at the end of the file. `overlapped` must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytes_read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD bytes_written, LPVOID overlapped);
// New offset (its low half when `distance_high` is given), or INVALID_SET_FILE_POINTER: ERROR_NEGATIVE_SEEK
// before the start, ERROR_INVALID_PARAMETER beyond 4 GB without `distance_high`. Success sets ERROR_SUCCESS.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
// Cuts or extends the file at the current offset.
BOOL SetEndOfFile(HANDLE file);
// Writes the file through to the host's disk; ERROR_ACCESS_DENIED on a handle without write access.
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD size_high);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write);

// Fails for a folder or a read-only file (ERROR_ACCESS_DENIED) and for a file that is open anywhere on the
// device (ERROR_SHARING_VIOLATION).
BOOL DeleteFileW(LPCWSTR path);
// Copies contents, attributes and last-write time. With `fail_if_exists` an existing target gives
// ERROR_FILE_EXISTS; a read-only target is never replaced (ERROR_ACCESS_DENIED).
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists);
// Renames a file or folder, also across folders and in letter case only; an existing target gives
// ERROR_ALREADY_EXISTS, an open file ERROR_SHARING_VIOLATION.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
// MoveFileW; with MOVEFILE_REPLACE_EXISTING a file (never a folder) of the target's name is replaced in one
// step, so the name always names the old file or the new one. A read-only target gives ERROR_ACCESS_DENIED,
// one open anywhere on the device ERROR_SHARING_VIOLATION. Other flags: ERROR_INVALID_PARAMETER.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
// ERROR_ALREADY_EXISTS when the name is taken by a file or folder.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a read-only folder or the root.
BOOL RemoveDirectoryW(LPCWSTR path);

// The kept bits (READONLY, HIDDEN, SYSTEM, ARCHIVE) plus DIRECTORY; FILE_ATTRIBUTE_NORMAL for a file without
// any of them.
DWORD GetFileAttributesW(LPCWSTR path);
// Replaces the kept bits; other bits are ignored (FILE_ATTRIBUTE_NORMAL alone clears them all).
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);

// `pattern` is a folder path followed by a name that may hold the wildcards * (any run of characters) and
// ? (one character), matched without regard to case; "*.*" matches every name. Entries come in name order;
// "." and ".." are not reported. No match: ERROR_FILE_NOT_FOUND; a missing folder: ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE search);

namespace vsd {
// A search of the file system, ended with FindClose.
using UniqueSearchHandle = UniqueResource<HANDLE, FindClose, -1>;
}  // namespace vsd

// ---- Locks, mappings and temporary files

using SIZE_T = std::size_t;

struct OVERLAPPED {
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x00000001;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x00000002;

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_COPY = 0x0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_FILE_INVALID = 1006;
inline constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

// Locks bytes of a file from overlapped->Offset (the only field used) for the handle: shared, or exclusive
// with LOCKFILE_EXCLUSIVE_LOCK. A conflicting lock of another handle (of any process of the device) makes the
// call wait, or fail with ERROR_LOCK_VIOLATION under LOCKFILE_FAIL_IMMEDIATELY. Locks are kept between the
// device's handles only: ReadFile and WriteFile do not check them. Closing the handle releases its locks.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low, DWORD length_high,
                LPOVERLAPPED overlapped);
// Releases one lock of exactly that range; ERROR_NOT_LOCKED when the handle holds none.
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high, LPOVERLAPPED overlapped);

// A file opened for mapping; on the device any file handle can be mapped, so this is CreateFileW.
HANDLE CreateFileForMappingW(LPCWSTR path, DWORD desired_access, DWORD share_mode,
                             LPSECURITY_ATTRIBUTES security, DWORD creation_disposition,
                             DWORD flags_and_attributes, HANDLE template_file);
// A mapping of a file (its size when the maximum is 0; a writable mapping larger than the file extends it)
// or, with INVALID_HANDLE_VALUE, of memory of the given size. PAGE_READONLY or PAGE_READWRITE, within what
// the file's handle allows (ERROR_ACCESS_DENIED). An empty file gives ERROR_FILE_INVALID. Mappings have no
// names here (ERROR_NOT_SUPPORTED). The mapping keeps the file open after its handle is closed.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCWSTR name);
// A view from a multiple of 64 KB (ERROR_MAPPED_ALIGNMENT otherwise) to the end of the mapping when
// bytes_to_map is 0. Views of one mapping see each other's writes, and the file's; FILE_MAP_COPY views keep
// their changes to themselves. The mapping lives while a view does.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes_to_map);
// ERROR_INVALID_ADDRESS unless base is what MapViewOfFile answered.
BOOL UnmapViewOfFile(LPCVOID base);
// Writes the view's changes (bytes from base, 0: to the end of the view) to the file.
BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes);

// "\Temp\": the length without the terminator, or the size needed (terminator included) when the buffer is
// smaller.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// path\PPPXXXX.TMP with the first three characters of prefix and the hex digits of a number. With unique 0
// a free number is found and the file is created (empty); otherwise the name of that number is made and no
// file is created. ERROR_DIRECTORY when the folder does not exist. The buffer must hold MAX_PATH characters.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_file_name);
