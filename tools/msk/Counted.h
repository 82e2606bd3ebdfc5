// Numbers in messages with their nouns agreeing: "1 folder", "2 files".
#pragma once

#include <cstdint>
#include <string>

namespace msk {

std::string Counted(uint64_t count, const char* singular, const char* plural);

}  // namespace msk
