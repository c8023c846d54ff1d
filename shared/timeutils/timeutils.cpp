// Calendar arithmetic shared by the time module and the FAT volume's file dates. No divide
// instruction on the board: the few divisions here are by constants, which the compiler turns
// into multiplications.

#include "shared/timeutils/timeutils.h"

static constexpr uint16_t days_since_jan1[13] = {0,   31,  59,  90,  120, 151, 181,
                                                 212, 243, 273, 304, 334, 365};
// Month lengths from March, so that the leap day is the last day of the year being walked.
static constexpr uint8_t days_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

static constexpr uint32_t seconds_per_day = 86400;
static constexpr uint32_t leap_cycle_days = 4 * 365 + 1;
// Days from 1968-03-01 (the start of a four-year cycle, March based) to 1970-01-01.
static constexpr uint32_t days_1968_03_01_to_1970 = 671;

bool timeutils_is_leap_year(uint32_t year) {
    return (year & 3) == 0;
}

// Months outside 1..12 (a FAT entry written by another system may hold 0 or 13..15) are brought
// into range before they index the tables.
static uint32_t month_in_range(uint32_t month) {
    return month < 1 ? 1 : month > 12 ? 12 : month;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    month = month_in_range(month);
    uint32_t yday = day + days_since_jan1[month - 1];
    if (month > 2 && timeutils_is_leap_year(year)) {
        yday += 1;
    }
    return yday;
}

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    month = month_in_range(month);
    uint32_t days = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        days += 1;
    }
    return days;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                      uint32_t minute, uint32_t second) {
    // Leap days since 1970, plus whole years, plus the day of this year; 719,051 is the same sum
    // for 1970-01-01 less one, so that date counts as day 0.
    uint32_t days = (year - 1969) / 4 + year * 365 + timeutils_year_day(year, month, day) - 719051;
    return days * seconds_per_day + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    uint32_t days = seconds / seconds_per_day;
    uint32_t rest = seconds - days * seconds_per_day;
    tm->tm_hour = static_cast<uint8_t>(rest / 3600);
    rest -= tm->tm_hour * 3600u;
    tm->tm_min = static_cast<uint8_t>(rest / 60);
    tm->tm_sec = static_cast<uint8_t>(rest - tm->tm_min * 60u);
    tm->tm_wday = static_cast<uint8_t>((days + 3) % 7); // 1970-01-01 was a Thursday

    uint32_t d = days + days_1968_03_01_to_1970;
    uint32_t cycles = d / leap_cycle_days;
    uint32_t r = d - cycles * leap_cycle_days;
    uint32_t years = r / 365;
    if (years > 3) {
        years = 3; // the leap day at the end of a cycle
    }
    r -= years * 365;
    uint32_t year = 1968 + 4 * cycles + years;

    uint32_t m = 0;
    while (m < 11 && r >= days_from_march[m]) {
        r -= days_from_march[m];
        m++;
    }
    uint32_t month;
    if (m + 2 <= 11) {
        month = m + 3;
    } else {
        month = m - 9;
        year += 1;
    }
    tm->tm_year = static_cast<uint16_t>(year);
    tm->tm_mon = static_cast<uint8_t>(month);
    tm->tm_mday = static_cast<uint8_t>(r + 1);
    tm->tm_yday = static_cast<uint16_t>(timeutils_year_day(year, month, r + 1));
}

// Floor division with a remainder in 0 .. d-1, for carrying negative fields.
static int64_t carry(int64_t *value, int64_t d) {
    int64_t q = *value / d;
    int64_t r = *value - q * d;
    if (r < 0) {
        r += d;
        q -= 1;
    }
    *value = r;
    return q;
}

static constexpr int64_t first_year = 1970;
static constexpr int64_t last_year = 2099;

// Normalises the fields (in 64 bits, so no carry overflows) and returns the seconds since 1970;
// false when the normalised date lies outside 1970-01-01 .. 2099-12-31.
static bool mktime_normalised(int64_t year, int64_t month, int64_t day, int64_t hour,
                              int64_t minute, int64_t second, uint32_t *seconds) {
    minute += carry(&second, 60);
    hour += carry(&minute, 60);
    day += carry(&hour, 24);
    int64_t month0 = month - 1;
    year += carry(&month0, 12);
    month = month0 + 1;
    // Any 48 consecutive months hold 1461 days, so whole four-year spans are skipped at once and
    // the month walks below take at most 48 steps, however far out the day is.
    if (day > leap_cycle_days) {
        int64_t spans = (day - 1) / leap_cycle_days;
        day -= spans * leap_cycle_days;
        year += 4 * spans;
    } else if (day <= 0) {
        int64_t spans = -day / leap_cycle_days + 1;
        day += spans * leap_cycle_days;
        year -= 4 * spans;
    }
    if (year < first_year - 8 || year > last_year + 8) {
        return false;
    }
    for (;;) {
        int64_t len = timeutils_days_in_month(uint32_t(year), uint32_t(month));
        if (day <= len) {
            break;
        }
        day -= len;
        if (++month == 13) {
            month = 1;
            year += 1;
        }
    }
    if (year < first_year || year > last_year) {
        return false;
    }
    *seconds = timeutils_seconds_since_1970(uint32_t(year), uint32_t(month), uint32_t(day),
                                            uint32_t(hour), uint32_t(minute), uint32_t(second));
    return true;
}

uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second) {
    uint32_t seconds = 0;
    return mktime_normalised(year, month, day, hour, minute, second, &seconds) ? seconds : 0;
}

bool timeutils_mktime_1970_checked(int32_t year, int32_t month, int32_t day, int32_t hour,
                                   int32_t minute, int32_t second, uint32_t *seconds) {
    return mktime_normalised(year, month, day, hour, minute, second, seconds);
}
