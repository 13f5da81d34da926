// Version resources of device libraries and programs.
//
// A module carries its version as the VERSIONINFO resource of its resource script (platform/resources):
// the version functions read it from the file itself, without loading the module, the way the phone reads a
// module's version resource. The block they hand out is the resource's bytes (VS_VERSIONINFO); VerQueryValueW
// answers "\" (the fixed information) and nothing else.
#pragma once

#include "platform/core/types.h"

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // major << 16 | minor
    DWORD dwFileVersionLS;  // build << 16 | revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// The size of the module's version block; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND (1813) when the file has
// none, ERROR_INVALID_DATA when the block is shorter than the length it gives, or the file error when it
// cannot be read. `handle` is set to 0 when given.
DWORD GetFileVersionInfoSizeW(LPCWSTR file_name, LPDWORD handle);
// Copies the version block (at most `size` bytes); FALSE as above, or ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoW(LPCWSTR file_name, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO inside the block; anything else FALSE.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length);
