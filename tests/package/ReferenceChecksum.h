// A second, plain statement of the block check word, for tests that must not take their expected
// values from the reader: every carry out of 16 bits is added back at once (end-around carry),
// instead of the reader's two folds at the end.
#pragma once

#include <cstdint>
#include <string>

inline unsigned ReferenceChecksum(const std::string& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t word = uint8_t(bytes[i]);
        if (i + 1 < bytes.size())
            word |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        sum += word;
        if (sum > 0xFFFF)
            sum -= 0xFFFF;
    }
    return ~sum & 0xFFFF;
}
