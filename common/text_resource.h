// The text resource file: UTF-16 sections of "key=value" lines holding every user-visible text, one section
// per UI language, and the helpers that find language variants of file names.
//
// File format: UTF-16 little-endian starting with the byte-order mark; lines end with CR LF. A line that
// starts with "[" and ends with "]" is a section header; any other line holding "=" is an entry whose key is
// everything before the first "=" and whose value is everything after it, with nothing trimmed. Section names
// and keys are compared without regard to case. Lines before the first header form the unnamed section. In
// values, the two-character sequences \r, \n and \t stand for CR, LF and TAB. Language sections are named
// after the LANGID in lower-case hexadecimal: "0x%02x, 0x%02x" (primary language, sublanguage) or "0x%02x"
// (primary); "0x09" is English.
#pragma once

#include <memory>
#include <optional>

#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/core/types.h"

namespace vsd {

class TextResourceFile {
  public:
    TextResourceFile() = default;
    TextResourceFile(const TextResourceFile&) = delete;
    TextResourceFile& operator=(const TextResourceFile&) = delete;
    virtual ~TextResourceFile();

    // Drops the cache and chooses the file: the path itself when it exists, else its language variant when
    // that exists, else the path itself (so that SetValue can create it). A null path changes nothing.
    void SetPath(LPCWSTR path);
    // The chosen path, or null.
    LPCWSTR GetPath() const;

    // Copies the value of `key` in `section` (null: the unnamed section) into `destination` (`capacity`
    // characters, terminator included) and returns the characters copied. An absent or empty value gives
    // `default_text` (or an empty string) and its copied length. The file is read once and read again only
    // when its last-write time changes.
    DWORD GetValue(LPCWSTR section, LPCWSTR key, LPCWSTR default_text, LPWSTR destination, DWORD capacity,
                   BOOL strip_quotes, BOOL strip_blanks);
    // Writes `key`=`value` into `section`, replacing the key's line or adding one (and the section) while
    // keeping every other byte of the file. True when the file was written completely.
    BOOL SetValue(LPCWSTR section, LPCWSTR key, LPCWSTR value);
    // The text of `key` in the device's UI language, falling back to its primary language, to English and to
    // the unnamed section; empty when none has it.
    void GetLocalizedValue(LPCWSTR key, LPWSTR destination, DWORD capacity);

  private:
    void DropCache();
    bool Load();

    std::optional<vsd::WString> path_;
    std::unique_ptr<WCHAR[]> cache_;  // the contents as read, without a terminator
    DWORD cached_bytes_ = 0;          // even
    FILETIME write_time_{};
};

// The first existing variant of `path` for the device's UI language L (primary P = L & 0x3FF, sublanguage
// S = L >> 10), in this order: the path itself; stem_%04X(L); stem_%02X_%02X(P, S); stem_%02X(P); for i from
// 0 to 20 stem_%02X_%02X(P, i) and stem_%04X(P | i << 10); stem_0409, stem_0809, stem_09; the first match of
// stem*ext; otherwise stem_%04X(L) though it does not exist. Stem and extension are split at the last ".";
// each variant keeps the extension. The name is cut to `capacity` - 1 characters. False only for a null path,
// no output, or exhausted memory.
BOOL ResolveLocalizedFileName(LPCWSTR path, LPWSTR output, DWORD capacity);
// True when FindFirstFileW finds the path (a file or a folder); false for a null or empty path.
BOOL FileExists(LPCWSTR path);
// ftLastWriteTime of what FindFirstFileW finds; zero when nothing is found.
FILETIME GetFileWriteTime(LPCWSTR path);
// The folder of the module's device path ("\Windows" for "\Windows\Quillon.exe"); null module: the program.
// An empty string when the name cannot be fetched.
void GetModuleDirectory(HMODULE module, LPWSTR output, DWORD capacity);
// Removes `c` from the front of `text`: only one occurrence with `once`, else every consecutive one.
void TrimLeadingChar(LPWSTR text, WCHAR c, BOOL once);
// The same at the end.
void TrimTrailingChar(LPWSTR text, WCHAR c, BOOL once);

}  // namespace vsd
