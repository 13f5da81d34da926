/*
 * Converts between file times, which count 100-ns ticks from 1601, calendar fields and Unix time,
 * and reads the host's clocks in those forms. Both calendar directions go through a day number
 * relative to 1970, moved to 1601 by a fixed number of days. The clock functions take a timespec
 * from the host and pass it to the shared helpers. Nothing is cached between calls, so a changed
 * time zone offset can affect the next local conversion.
 */
#include "platform/core/time.h"

#include <ctime>

#include "platform/core/handles.h"

namespace vsd {
namespace {

constexpr std::int64_t kTicksPerMs = 10'000;
constexpr std::int64_t kTicksPerDay = 86'400LL * 1000 * kTicksPerMs;
// 369 years of 365 days plus 89 leap days: 134,685 + 89.
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil calendar algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so the leap day comes last. For
    // 2000-02-29 the year becomes 1999, giving era 4, year of era 399, day of year 365 and day of
    // era 146,096. The result is 4 * 146,097 + 146,096 - 719,468 = 11,016.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. The last one matters only on
    // the final day of an era: for 146,096 it gives 145,999 / 365 = 399, where 146,000 would give
    // 400 and the wrong year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so day of year 365 gives 11, which is February; its year is
    // then raised by one again.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// The month must be from 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

SYSTEMTIME FromTimespec(const timespec& now, bool local) {
    tm parts{};
    if (local) {
        localtime_r(&now.tv_sec, &parts);
    } else {
        gmtime_r(&now.tv_sec, &parts);
    }
    // tm counts years from 1900 and months from 0, while both sides number weekdays from Sunday as
    // 0. Nanoseconds are cut to whole milliseconds, not rounded.
    return SYSTEMTIME{static_cast<WORD>(parts.tm_year + 1900), static_cast<WORD>(parts.tm_mon + 1),
                      static_cast<WORD>(parts.tm_wday),        static_cast<WORD>(parts.tm_mday),
                      static_cast<WORD>(parts.tm_hour),        static_cast<WORD>(parts.tm_min),
                      static_cast<WORD>(parts.tm_sec),         static_cast<WORD>(now.tv_nsec / 1'000'000)};
}

// The host's current offset from UTC in 100-ns ticks.
std::int64_t LocalOffsetTicks() {
    const time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    // Positive east of UTC: two hours are 7,200 s, or 72,000,000,000 ticks.
    return static_cast<std::int64_t>(parts.tm_gmtoff) * 1000 * kTicksPerMs;
}

BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, std::int64_t offset) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Through unsigned arithmetic: the shift wraps like the 64-bit value it is.
    *out = ValueToFileTime(FileTimeToValue(*in) + static_cast<ULONGLONG>(offset));
    return TRUE;
}

}  // namespace

FILETIME UnixTimeToFileTime(LONGLONG seconds, LONG nanoseconds) {
    // Negative seconds work too: -1 gives -10,000,000 ticks, and the unsigned addition below wraps
    // to one second before the epoch.
    const std::int64_t ticks = seconds * 1000 * kTicksPerMs + nanoseconds / 100;
    return ValueToFileTime(kUnixEpochAsFileTime + static_cast<ULONGLONG>(ticks));
}

LONGLONG FileTimeToUnixSeconds(const FILETIME& t) {
    // Each side is cut to whole seconds before the signed subtraction, so times before 1970 come
    // out negative and round down: half a second before the epoch gives -1.
    return static_cast<LONGLONG>(FileTimeToValue(t) / kFileTimeTicksPerSecond) -
           static_cast<LONGLONG>(kUnixEpochAsFileTime / kFileTimeTicksPerSecond);
}

}  // namespace vsd

DWORD GetTickCount() {
    timespec now{};
    // The monotonic clock does not jump when the host's date is set, so differences between two
    // readings stay meaningful.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
    return static_cast<DWORD>(ms * vsd::DeviceClockRate());  // wraps at 32 bits
}

void GetSystemTime(LPSYSTEMTIME time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *time = vsd::FromTimespec(now, false);
}

void GetLocalTime(LPSYSTEMTIME time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *time = vsd::FromTimespec(now, true);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *time = vsd::UnixTimeToFileTime(now.tv_sec, static_cast<LONG>(now.tv_nsec));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    // The order of the checks matters: the pointers come before the fields, and the month before
    // DaysInMonth, which uses it as an index. The last year allowed, 30827, still ends below 2^63
    // ticks. The weekday is neither checked nor used.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > vsd::DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t days = vsd::DaysFromCivil(st->wYear, st->wMonth, st->wDay) + vsd::kDaysFrom1601To1970;
    // 12:34:56.789 gives 45,296,789 ms since midnight.
    const std::int64_t ms = ((st->wHour * 60LL + st->wMinute) * 60 + st->wSecond) * 1000 + st->wMilliseconds;
    *ft = vsd::ValueToFileTime(static_cast<ULONGLONG>(days * vsd::kTicksPerDay + ms * vsd::kTicksPerMs));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    // Refusing the top bit keeps the signed value below from being negative, so the division and
    // remainder need no special case.
    if (!ft || !st || ft->dwHighDateTime >= 0x80000000u) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto ticks = static_cast<std::int64_t>(vsd::FileTimeToValue(*ft));
    // 125963012967890000 splits into day 145,790 and 45,296,789 ms, which is 2000-02-29
    // 12:34:56.789.
    const std::int64_t days = ticks / vsd::kTicksPerDay;
    const std::int64_t ms_of_day = ticks % vsd::kTicksPerDay / vsd::kTicksPerMs;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    vsd::CivilFromDays(days - vsd::kDaysFrom1601To1970, &year, &month, &day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // Day 0 gives 1, and day 145,790 gives 145,791 % 7 = 2, a Tuesday.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1 January 1601 was a Monday
    st->wHour = static_cast<WORD>(ms_of_day / 3'600'000);
    st->wMinute = static_cast<WORD>(ms_of_day / 60'000 % 60);
    st->wSecond = static_cast<WORD>(ms_of_day / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(ms_of_day % 1000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
    // The offset is the one in force now, not at the time being converted: a summer date converted
    // in winter is shifted by the winter offset.
    return vsd::ShiftFileTime(ft, local, vsd::LocalOffsetTicks());
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
    return vsd::ShiftFileTime(local, ft, -vsd::LocalOffsetTicks());
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
    const ULONGLONG a = vsd::FileTimeToValue(*first), b = vsd::FileTimeToValue(*second);
    // Compared rather than subtracted, because a 64-bit difference may not fit in a LONG.
    return a < b ? -1 : (a > b ? 1 : 0);
}
