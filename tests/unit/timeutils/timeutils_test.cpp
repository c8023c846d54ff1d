/*
 * Checks conversion between calendar fields and an unsigned 32-bit count of seconds since 1970.
 * The first test compares both directions with independent counters for every day through 2099.
 * The later tests build many of their expected values with timeutils_seconds_since_1970, so a
 * failure in the first one makes their results hard to trust. They cover carrying between fields,
 * counts beyond the signed limit, clamped months and refusal outside the supported years. No state
 * passes between tests, so each can run alone.
 */
#include "shared/timeutils/timeutils.h"

#include <gtest/gtest.h>

namespace {

// Walks every day from 1970-01-01 to 2099-12-31 with plain counters (no formulas shared with
// the code under test) and checks both conversions at a time of day that changes with the day.
TEST(Timeutils, EveryDayOfTheRangeBothWays) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t days = 0;
    // Weekdays count from Monday as 0, which makes Thursday 3.
    int wday = 3; // Thursday
    for (int year = 1970; year <= 2099; year++) {
        int yday = 1;
        for (int month = 1; month <= 12; month++) {
            // Testing year % 4 alone is enough here: 2000 is a leap year, and 2100, the next
            // exception, lies outside the loop.
            int len = lengths[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
            ASSERT_EQ(timeutils_days_in_month(year, month), static_cast<uint32_t>(len));
            for (int day = 1; day <= len; day++, days++, yday++, wday = (wday + 1) % 7) {
                // Day 100, for example, is checked at 04:40:40, since 100 % 24 is 4, 100 % 60 is
                // 40 and 700 % 60 is 40.
                uint32_t hour = days % 24, minute = days % 60, second = (days * 7) % 60;
                // The last day is number 47481, so the sum stays below 4102444800 and fits in 32
                // unsigned bits.
                uint32_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
                ASSERT_EQ(timeutils_year_day(year, month, day), static_cast<uint32_t>(yday));
                ASSERT_EQ(timeutils_seconds_since_1970(year, month, day, hour, minute, second),
                          secs)
                    << year << "-" << month << "-" << day;
                timeutils_struct_time_t tm;
                timeutils_seconds_since_1970_to_struct_time(secs, &tm);
                ASSERT_EQ(tm.tm_year, year);
                ASSERT_EQ(tm.tm_mon, month);
                ASSERT_EQ(tm.tm_mday, day);
                ASSERT_EQ(tm.tm_hour, hour);
                ASSERT_EQ(tm.tm_min, minute);
                ASSERT_EQ(tm.tm_sec, second);
                ASSERT_EQ(tm.tm_wday, wday);
                ASSERT_EQ(tm.tm_yday, yday);
            }
        }
    }
}

struct MktimeCase {
    int32_t year, month, day, hour, minute, second;
    uint32_t expected;
};

// Out-of-range fields carry into the next field, backwards as well as forwards.
TEST(Timeutils, MktimeNormalisesFields) {
    // 10957 days of 86400 seconds: thirty years of 365 days plus seven leap days.
    const uint32_t y2000 = 946684800;
    // Day 0 means the last day of the month before, and month 0 the December before, so month -11
    // of 2000 is January 1999. In the last row second 60 carries through minute and hour into the
    // day, turning 32 December into 33 December, which is 2 January 2001.
    const MktimeCase cases[] = {
        {2000, 1, 1, 0, 0, 0, y2000},
        {2024, 13, 1, 0, 0, 0, timeutils_seconds_since_1970(2025, 1, 1, 0, 0, 0)},
        {2024, 3, 0, 0, 0, 0, timeutils_seconds_since_1970(2024, 2, 29, 0, 0, 0)},
        {2023, 3, 0, 0, 0, 0, timeutils_seconds_since_1970(2023, 2, 28, 0, 0, 0)},
        {2000, 1, 0, 0, 0, 0, timeutils_seconds_since_1970(1999, 12, 31, 0, 0, 0)},
        {2000, 0, 1, 0, 0, 0, timeutils_seconds_since_1970(1999, 12, 1, 0, 0, 0)},
        {2000, -11, 1, 0, 0, 0, timeutils_seconds_since_1970(1999, 1, 1, 0, 0, 0)},
        {2000, 1, 1, 0, 0, -1, y2000 - 1},
        {2000, 1, 1, 0, -1, 0, y2000 - 60},
        {2000, 1, 1, -25, 0, 0, y2000 - 25 * 3600},
        {2000, 1, 1, 0, 0, 86400 * 366, timeutils_seconds_since_1970(2001, 1, 1, 0, 0, 0)},
        {2000, 1, 60, 0, 0, 0, timeutils_seconds_since_1970(2000, 2, 29, 0, 0, 0)},
        {2001, 1, 365 + 31, 0, 0, 0, timeutils_seconds_since_1970(2002, 1, 31, 0, 0, 0)},
        {2000, 12, 32, 23, 59, 60, timeutils_seconds_since_1970(2001, 1, 2, 0, 0, 0)},
    };
    for (const MktimeCase &c : cases) {
        EXPECT_EQ(timeutils_mktime_1970(c.year, c.month, c.day, c.hour, c.minute, c.second),
                  c.expected)
            << c.year << "/" << c.month << "/" << c.day << " " << c.hour << ":" << c.minute << ":"
            << c.second;
    }
}

// The unsigned count reaches past 2038 (a signed 32-bit count would not).
TEST(Timeutils, PastTheSignedLimit) {
    timeutils_struct_time_t tm;
    // This is 2 to the power 31, one second more than a signed 32-bit count can hold.
    timeutils_seconds_since_1970_to_struct_time(0x80000000u, &tm);
    EXPECT_EQ(tm.tm_year, 2038);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 19);
    EXPECT_EQ(tm.tm_hour, 3);
    EXPECT_EQ(tm.tm_min, 14);
    EXPECT_EQ(tm.tm_sec, 8);
    EXPECT_EQ(timeutils_seconds_since_1970(2038, 1, 19, 3, 14, 8), 0x80000000u);
}

// Months outside 1..12 (a FAT entry may hold 0 or 13..15) count as the nearest month instead of
// indexing past the tables.
TEST(Timeutils, MonthsOutOfRangeStayInTheTables) {
    EXPECT_EQ(timeutils_year_day(2024, 0, 5), 5u);
    EXPECT_EQ(timeutils_days_in_month(2024, 0), 31u);
    for (uint32_t month : {13u, 14u, 15u, 255u}) {
        // In leap year 2024, 335 days precede December, so its first day is number 336.
        EXPECT_EQ(timeutils_year_day(2024, month, 1), 336u) << month;
        EXPECT_EQ(timeutils_days_in_month(2023, month), 31u) << month;
    }
}

// The checked form refuses what lies outside 1970..2099 after normalisation, however far out
// the fields are (without walking them month by month).
TEST(Timeutils, MktimeCheckedRange) {
    struct RangeCase {
        int32_t year, month, day, hour, minute, second;
        bool ok;
        uint32_t expected;
    };
    // The first and last accepted seconds each stand beside the refused second just outside them.
    // Four years hold 1461 days, so 1461 * 5 days move a date by exactly twenty years: day 0 of
    // March 2020 is 29 February, and going back that far gives 29 February 2000.
    const RangeCase cases[] = {
        {1970, 1, 1, 0, 0, 0, true, 0},
        {2099, 12, 31, 23, 59, 59, true, 4102444799u},
        {2100, 1, 1, 0, 0, 0, false, 0},
        {2107, 1, 1, 0, 0, 0, false, 0},
        {1970, 1, 1, 0, 0, -1, false, 0},
        {1969, 12, 31, 23, 59, 59, false, 0},
        {2000, 1, 1, 0, 0, INT32_MAX, true, timeutils_seconds_since_1970(2068, 1, 19, 3, 14, 7)},
        {2000, 1, 1, INT32_MAX, INT32_MAX, INT32_MAX, false, 0},
        {2000, 1, INT32_MAX, 0, 0, 0, false, 0},
        {2000, 1, INT32_MIN, 0, 0, 0, false, 0},
        {2000, INT32_MAX, 1, 0, 0, 0, false, 0},
        {INT32_MIN, 1, 1, 0, 0, 0, false, 0},
        {2020, 1, 1461 * 5 + 1, 0, 0, 0, true, timeutils_seconds_since_1970(2040, 1, 1, 0, 0, 0)},
        {2020, 3, -1461 * 5, 0, 0, 0, true, timeutils_seconds_since_1970(2000, 2, 29, 0, 0, 0)},
    };
    for (const RangeCase &c : cases) {
        // No row expects 12345, so a call that reports success without storing a result is caught,
        // even in the row whose right answer is 0.
        uint32_t seconds = 12345;
        bool ok = timeutils_mktime_1970_checked(c.year, c.month, c.day, c.hour, c.minute, c.second,
                                                &seconds);
        EXPECT_EQ(ok, c.ok) << c.year << "/" << c.month << "/" << c.day;
        if (ok) {
            EXPECT_EQ(seconds, c.expected) << c.year << "/" << c.month << "/" << c.day;
        }
    }
}

} // namespace
