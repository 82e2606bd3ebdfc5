#include "msk/FileTime.h"

#include <cstdio>

namespace msk {

namespace {

const int64_t SECONDS_1601_TO_1970 = 11644473600LL;
const uint64_t TICKS_PER_SECOND = 10000000;
const int64_t SECONDS_PER_DAY = 86400;
const int64_t DAYS_PER_ERA = 146097;        // 400 Gregorian years
const int64_t DAYS_0000_03_01_TO_1970 = 719468;

struct CivilDate {
    int64_t year;
    unsigned month;                 // 1-12
    unsigned day;                   // 1-31
};

// The Gregorian date of a day counted from 1970-01-01, for any day: the C library's gmtime
// refuses the years before 1970 on Windows, and FILETIME counts from 1601. Years are counted
// from March, so that the leap day ends them.
CivilDate DateOfDay(int64_t days)
{
    days += DAYS_0000_03_01_TO_1970;
    int64_t era = (days >= 0 ? days : days - DAYS_PER_ERA + 1) / DAYS_PER_ERA;
    int64_t dayOfEra = days - era * DAYS_PER_ERA;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = unsigned(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = unsigned(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

}  // namespace

uint64_t FileTimeValue(const FILETIME& ft)
{
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t FileTimeOfUnixSeconds(uint64_t seconds)
{
    return (seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND;
}

std::string IsoTime(uint64_t fileTime)
{
    int64_t seconds = int64_t(fileTime / TICKS_PER_SECOND) - SECONDS_1601_TO_1970;
    unsigned ticks = unsigned(fileTime % TICKS_PER_SECOND);
    int64_t days = (seconds >= 0 ? seconds : seconds - SECONDS_PER_DAY + 1) / SECONDS_PER_DAY;
    int64_t secondOfDay = seconds - days * SECONDS_PER_DAY;
    CivilDate date = DateOfDay(days);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", (long long)date.year, date.month, date.day,
                  unsigned(secondOfDay / 3600), unsigned(secondOfDay / 60 % 60), unsigned(secondOfDay % 60));
    std::string iso = text;
    if (ticks != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%07u", ticks);
        std::string digits = fraction;
        digits.erase(digits.find_last_not_of('0') + 1);
        iso += digits;
    }
    return iso + "Z";
}

}  // namespace msk
