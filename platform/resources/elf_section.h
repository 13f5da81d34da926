// One section of a module's ELF file, read from the file as the phone reads a module's resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/types.h"

namespace vsd::resources {

// The name the resource compiler's output goes under in every module.
inline constexpr char kResourceSection[] = ".vsd_resources";
inline constexpr std::size_t kMaxSectionSize = 64 * 1024 * 1024;

// The section's bytes; false with *error ERROR_FILE_NOT_FOUND (no such file), ERROR_BAD_EXE_FORMAT (not a
// 64-bit ELF file, or a damaged one) or ERROR_RESOURCE_TYPE_NOT_FOUND-like 1813 (no such section).
bool ReadElfSection(const std::string& host_path, const char* name, std::vector<std::uint8_t>& out,
                    DWORD* error);

}  // namespace vsd::resources
