// The compiled resource format (.res) that the resource compiler writes and every module carries: a run of
// entries, each a header (sizes, type, name, language) and its data, aligned to 4 bytes.
//
// Types and names are numbers (0xFFFF then the id) or UTF-16 strings. A damaged file (a header or data cut
// short, a size pointing past the end, an unterminated name) is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/core/text.h"

namespace vsd::resources {

// A number or a name; names compare without regard to case.
struct ResId {
    WORD number = 0;
    WString name;  // used when not empty
    bool Matches(LPCWSTR wanted) const;
    bool operator==(const ResId&) const = default;
};

struct ResEntry {
    ResId type;
    ResId name;
    WORD language = 0;
    std::span<const std::uint8_t> data;  // inside the bytes parsed
};

enum class ResError { kNone, kTruncated, kBadHeader, kBadName, kTooMany };

struct ResFile {
    std::vector<ResEntry> entries;
    ResError error = ResError::kNone;
};

// Parses `bytes` (which must outlive the result).
ResFile ParseRes(std::span<const std::uint8_t> bytes);

// String `index` (0-15) of a string table block (16 strings, each a count of UTF-16 units and the units): its
// bytes, empty when the string is empty or the block ends before it.
std::span<const std::uint8_t> StringInBlock(std::span<const std::uint8_t> block, UINT index);

// Whether a wanted resource name or type is a number (MAKEINTRESOURCE) rather than a string.
inline bool IsNumber(LPCWSTR id) {
    return reinterpret_cast<std::uintptr_t>(id) <= 0xFFFF;
}

}  // namespace vsd::resources
