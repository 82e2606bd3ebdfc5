// FILETIME values (100 ns since 1601-01-01 UTC) as text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winapi.h"

namespace msk {

uint64_t FileTimeValue(const FILETIME& ft);

// ISO 8601 UTC, with the 100 ns digits when there are any: "2024-05-01T12:00:00.5Z".
std::string IsoTime(uint64_t fileTime);

}  // namespace msk
