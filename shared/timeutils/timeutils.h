#pragma once
// Calendar arithmetic on seconds since 1970-01-01 00:00:00. Every year divisible by 4 is a leap
// year, so dates are exact from 1970 to 2099; counts are unsigned 32-bit.

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year; // full year, e.g. 2024
    uint8_t tm_mon;   // 1..12
    uint8_t tm_mday;  // 1..31
    uint8_t tm_hour;  // 0..23
    uint8_t tm_min;   // 0..59
    uint8_t tm_sec;   // 0..59
    uint8_t tm_wday;  // 0 (Monday) .. 6 (Sunday)
    uint16_t tm_yday; // 1..366
};

// True when `year` is a leap year (divisible by 4; no century rule).
bool timeutils_is_leap_year(uint32_t year);

// Day of the year, 1..366, of a valid date. A month outside 1..12 counts as the nearest of them.
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);

// Number of days of `month` (1..12; outside that, the nearest of them) in `year`.
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);

// Seconds since 1970 of a valid date and time (fields in range), modulo 2**32.
uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                      uint32_t minute, uint32_t second);

// Fills `tm` with the date, time, week day and year day of `seconds` since 1970.
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);

// Seconds since 1970 of fields that may lie outside their ranges (month 13, day 0, minute -5…):
// they are carried into the next larger field first, as mktime does. 0 when the normalised
// date lies outside 1970-01-01 .. 2099-12-31.
uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second);
// As timeutils_mktime_1970, but false (nothing stored) when the normalised date lies outside
// 1970-01-01 .. 2099-12-31, where the count would wrap or the leap rule no longer holds.
bool timeutils_mktime_1970_checked(int32_t year, int32_t month, int32_t day, int32_t hour,
                                   int32_t minute, int32_t second, uint32_t *seconds);
