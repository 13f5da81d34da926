// UTF-16 text of the device and the one place where it meets the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/types.h"

namespace vsd {

using WString = std::u16string;
using WStringView = std::u16string_view;

// Host boundary: file names, messages to the terminal, environment. Invalid sequences become U+FFFD.
std::string ToUtf8(WStringView text);
WString FromUtf8(std::string_view text);

// Case folding used for every case-insensitive comparison of the device (names, keys, paths):
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters fold to lower case.
WCHAR FoldCase(WCHAR c);
int CompareNoCase(WStringView a, WStringView b);  // <0, 0, >0 like _wcsicmp
inline bool EqualsNoCase(WStringView a, WStringView b) {
    return CompareNoCase(a, b) == 0;
}
WString ToLowerCase(WStringView text);

}  // namespace vsd

// The C-style string functions the suite calls, on 16-bit text.
std::size_t wcslen16(LPCWSTR s);
int wcsicmp16(LPCWSTR a, LPCWSTR b);
