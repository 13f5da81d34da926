// Time of the device: the tick counter, wall-clock time as SYSTEMTIME, and FILETIME (100-ns intervals since
// 1 January 1601 UTC), which file times and stored stamps use.
#pragma once

#include "platform/core/types.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 Sunday .. 6 Saturday; ignored on input
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// Milliseconds since the host booted, times the device's clock rate, wrapping at 32 bits (about every 49.7
// days at rate 1).
DWORD GetTickCount();

void GetSystemTime(LPSYSTEMTIME time);  // UTC
void GetLocalTime(LPSYSTEMTIME time);   // the host's time zone
void GetSystemTimeAsFileTime(LPFILETIME time);

// FALSE with ERROR_INVALID_PARAMETER for a field out of range (month 13, 30 February, hour 24, ...).
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
// FALSE with ERROR_INVALID_PARAMETER for times at or beyond 0x8000000000000000.
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
// Shift by the host's current offset from UTC, as the phone does.
BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time);
BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, LPFILETIME file_time);
// -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

namespace vsd {

inline constexpr ULONGLONG kFileTimeTicksPerSecond = 10'000'000;
// 100-ns intervals from 1601-01-01 to the Unix epoch 1970-01-01.
inline constexpr ULONGLONG kUnixEpochAsFileTime = 116'444'736'000'000'000ULL;

inline ULONGLONG FileTimeToValue(const FILETIME& t) {
    return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}
inline FILETIME ValueToFileTime(ULONGLONG v) {
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}
// Host time (seconds and nanoseconds since the Unix epoch, as in struct timespec) as FILETIME and back.
FILETIME UnixTimeToFileTime(LONGLONG seconds, LONG nanoseconds);
LONGLONG FileTimeToUnixSeconds(const FILETIME& t);

}  // namespace vsd

namespace vsd {

// How many times faster than the host the device's clock runs: the device setting "ClockRate"
// (HKLM\System\Device, 1 to 1000; missing or 0 is 1), read once per process. Sleep, timers and
// GetTickCount follow it, so that tests can live through a program's long waits in a fraction of the time.
DWORD DeviceClockRate();
// A device interval in host microseconds (at least 1 for a non-zero interval).
long long DeviceToHostMicroseconds(DWORD device_ms);

}  // namespace vsd
