// Version resources of device libraries and programs.
//
// A device module carries its version as one VS_FIXEDFILEINFO in the ELF section ".vsd_version", placed there
// with VSD_VERSION_RESOURCE. The version functions read that section from the file itself, without loading
// the module, the way the phone reads a module's version resource. The block they hand out is the section's
// bytes; VerQueryValueW answers "\" (the fixed information) and nothing else.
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

// Puts the module's version resource into the module (once per module, at namespace scope).
#define VSD_VERSION_RESOURCE(major, minor, build, revision)                                \
    extern "C" __attribute__((used, section(".vsd_version")))                              \
    const VS_FIXEDFILEINFO vsd_version_resource = {VS_FFI_SIGNATURE,                       \
                                                   VS_FFI_STRUCVERSION,                    \
                                                   (DWORD{major} << 16) | DWORD{minor},    \
                                                   (DWORD{build} << 16) | DWORD{revision}, \
                                                   (DWORD{major} << 16) | DWORD{minor},    \
                                                   (DWORD{build} << 16) | DWORD{revision}, \
                                                   0x3F,                                   \
                                                   0,                                      \
                                                   0,                                      \
                                                   2,                                      \
                                                   0,                                      \
                                                   0,                                      \
                                                   0}

// The size of the module's version block; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND (1813) when the file has
// none, or the file error when it cannot be read. `handle` is set to 0 when given.
DWORD GetFileVersionInfoSizeW(LPCWSTR file_name, LPDWORD handle);
// Copies the version block (at most `size` bytes); FALSE as above, or ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoW(LPCWSTR file_name, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO inside the block; anything else FALSE.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length);
