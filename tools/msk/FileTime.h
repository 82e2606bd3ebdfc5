// FILETIME values (100 ns since 1601-01-01 UTC) as text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winapi.h"

namespace msk {

uint64_t FileTimeValue(const FILETIME& ft);

// The FILETIME value of a time in seconds since 1970-01-01 UTC.
uint64_t FileTimeOfUnixSeconds(uint64_t seconds);
// The most seconds since 1970 whose FILETIME value fits 64 bits.
const uint64_t MAX_EPOCH_SECONDS = 1700000000000ULL;

// ISO 8601 UTC, with the 100 ns digits when there are any: "2024-05-01T12:00:00.5Z".
std::string IsoTime(uint64_t fileTime);

}  // namespace msk
