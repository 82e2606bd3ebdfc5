#include "msk/FileTime.h"

#include <time.h>

#include <cstdio>

namespace msk {

namespace {
const int64_t SECONDS_1601_TO_1970 = 11644473600LL;
const uint64_t TICKS_PER_SECOND = 10000000;
}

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
    time_t seconds = time_t(int64_t(fileTime / TICKS_PER_SECOND) - SECONDS_1601_TO_1970);
    unsigned ticks = unsigned(fileTime % TICKS_PER_SECOND);
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char text[48];
    size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::string iso(text, length);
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
