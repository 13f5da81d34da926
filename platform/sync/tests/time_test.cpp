/*
 * Checks the conversions between calendar fields and 64-bit file times, the shift to local time,
 * and the clock functions. A table of known pairs is run in both directions, and further tables
 * hold refused dates and comparisons. The clock tests compare with the host's own clock and so
 * allow some slack. The local time test changes TZ for the whole process and has to put it back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/core/handles.h"
#include "platform/core/time.h"
#include "platform/sync/sync.h"

namespace {

// The third initialiser is the day of the week and the fourth the day of the month: {2000, 2, 2,
// 29, ...} is Tuesday, 29 February 2000.
struct KnownTime {
    SYSTEMTIME st;  // wDayOfWeek as FileTimeToSystemTime answers it
    ULONGLONG file_time;
};

// Reference values computed independently from the Gregorian calendar.
const KnownTime kKnownTimes[] = {
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
    {{1601, 1, 1, 1, 0, 0, 0, 1}, 10000},
    {{1900, 3, 4, 1, 0, 0, 0, 0}, 94405824000000000ULL},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
    {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ULL},
    {{2026, 12, 2, 22, 7, 10, 41, 5}, 134423970410050000ULL},
    {{9999, 12, 5, 31, 23, 59, 59, 999}, 2650467743999990000ULL},
};

TEST(FileTime, ConvertsBothWays) {
    for (const auto& k : kKnownTimes) {
        FILETIME ft{};
        SYSTEMTIME st = k.st;
        st.wDayOfWeek = 6;  // ignored on input
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft)) << k.st.wYear;
        EXPECT_EQ(vsd::FileTimeToValue(ft), k.file_time) << k.st.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        // A byte comparison covers all eight WORD fields at once, including the weekday, which the
        // conversion back has to work out from the date.
        EXPECT_EQ(0, std::memcmp(&back, &k.st, sizeof back))
            << k.st.wYear << "-" << back.wMonth << "-" << back.wDay << " dow " << back.wDayOfWeek;
    }
}

TEST(FileTime, RejectsFieldsOutOfRange) {
    // Each row breaks one rule only. 1900 and 2001 have no 29 February, the first as a century
    // year not divisible by 400; 1600 lies before the first year a file time can hold.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0},  {2001, 2, 0, 29, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0},
        {2000, 0, 0, 1, 0, 0, 0, 0},    {2000, 4, 0, 31, 0, 0, 0, 0}, {2000, 1, 0, 0, 0, 0, 0, 0},
        {2000, 1, 0, 1, 24, 0, 0, 0},   {2000, 1, 0, 1, 0, 60, 0, 0}, {2000, 1, 0, 1, 0, 0, 60, 0},
        {2000, 1, 0, 1, 0, 0, 0, 1000}, {1900, 2, 0, 29, 0, 0, 0, 0},
    };
    for (const auto& st : bad) {
        FILETIME ft{1, 2};
        SetLastError(0xDEADBEEF);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The smallest value with the top bit set, and so the first one the conversion refuses.
    const FILETIME too_late = vsd::ValueToFileTime(0x8000000000000000ULL);
    SYSTEMTIME st{};
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(FileTimeToSystemTime(&too_late, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FileTime, CompareOrdersByTheWhole64Bits) {
    struct Case {
        ULONGLONG a, b;
        LONG expected;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 2, -1},
        {2, 1, 1},
        {0x100000000ULL, 0xFFFFFFFFULL, 1},  // the high word decides
        {0x1FFFFFFFFULL, 0x200000000ULL, -1},
    };
    for (const auto& c : cases) {
        const FILETIME a = vsd::ValueToFileTime(c.a), b = vsd::ValueToFileTime(c.b);
        EXPECT_EQ(CompareFileTime(&a, &b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(FileTime, LocalTimeShiftsByTheHostOffset) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "VSD-2", 1);  // two hours east of UTC
    // localtime_r need not read TZ again by itself, so tzset makes the new value take effect, here
    // and after the restore.
    tzset();
    const FILETIME utc = vsd::ValueToFileTime(125963012967890000ULL);
    FILETIME local{}, back{};
    EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(vsd::FileTimeToValue(local) - vsd::FileTimeToValue(utc), 2ULL * 3600 * 10000000);
    EXPECT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(vsd::FileTimeToValue(back), vsd::FileTimeToValue(utc));
    SYSTEMTIME now_local{}, now_utc{};
    GetLocalTime(&now_local);
    GetSystemTime(&now_utc);
    // Adding 24 keeps the difference from going negative past midnight: local 1 and UTC 23 give (1
    // + 24 - 23) % 24 = 2.
    EXPECT_EQ((now_local.wHour + 24 - now_utc.wHour) % 24, 2) << "unless the hour turned in between";
    // A variable that was not set is removed again rather than left empty, since the two can mean
    // different zones.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(FileTime, SystemTimeAgreesWithTheHostClock) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto host = static_cast<LONGLONG>(std::time(nullptr));
    // The clocks are read one after the other and cut to whole seconds, so they may differ
    // slightly.
    EXPECT_LE(std::llabs(vsd::FileTimeToUnixSeconds(now) - host), 2);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    FILETIME from_parts{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &from_parts));
    EXPECT_LE(std::llabs(vsd::FileTimeToUnixSeconds(from_parts) - host), 2);
}

TEST(TickCount, AdvancesWithSleep) {
    const DWORD start = GetTickCount();
    Sleep(30);
    EXPECT_GE(GetTickCount() - start, 30u) << "unsigned difference, correct across the 32-bit wrap";
}

}  // namespace
