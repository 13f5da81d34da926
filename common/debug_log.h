// The process-wide settings of the debug log: its file name, a size value and the log handle.
//
// Each program names its log once at start (a library at process attach) and closes it at exit (a library at
// process detach). Nothing writes log lines: the handle is never opened, so CloseLog normally finds nothing
// to close. The fields are shared by all threads of the process and change only under the log's critical
// section.
#pragma once

#include "platform/core/types.h"

namespace vsd {

inline constexpr DWORD kDebugLogNameCapacity = 128;         // characters, terminator included
inline constexpr DWORD kDebugLogDefaultSizeValue = 204800;  // kept, not interpreted

// Copies the name (cut to 127 characters) when it is not null and keeps the size value when it is not 0.
void SetLogFile(LPCWSTR file_name, DWORD size_value);
// Closes the log handle when one is open.
void CloseLog();

// A copy of the current settings, for diagnostics.
struct DebugLogSettings {
    HANDLE file;
    DWORD size_value;
    WCHAR file_name[kDebugLogNameCapacity];
};
DebugLogSettings GetDebugLogSettings();

}  // namespace vsd
