// The block check word: ones'-complement sum over little-endian 16-bit words, complemented.
#include <gtest/gtest.h>

#include <string>

#include "package/PackageReader.h"

namespace {

struct ChecksumCase {
    const char* name;
    std::string bytes;
    UINT expected;
};

class ChecksumTest : public testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTest, MatchesTheWorkedValue)
{
    const std::string& bytes = GetParam().bytes;
    EXPECT_EQ(CPackageReader::Checksum16(reinterpret_cast<const BYTE*>(bytes.data()),
                                         DWORD(bytes.size())),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ChecksumTest, testing::Values(
    ChecksumCase{"abc", "abc", 0x9D3B},
    ChecksumCase{"ab", "ab", 0x9D9E},
    ChecksumCase{"OddByteCountsAlone", "a", 0xFF9E},
    ChecksumCase{"Empty", "", 0xFFFF},
    ChecksumCase{"Zeros", std::string(BLOCK_SIZE, '\0'), 0xFFFF},
    ChecksumCase{"CarryFoldedBack", std::string("\xFF\xFF\x01\x00", 4), 0xFFFE},
    ChecksumCase{"FullBlockOfOnes", std::string(BLOCK_SIZE, '\xFF'), 0x0000}),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return info.param.name; });

TEST(ChecksumNullTest, NullBytesGiveZero)
{
    EXPECT_EQ(CPackageReader::Checksum16(nullptr, 3), 0u);
}


// The sum of the little-endian words as the check word defines it, two bytes a step.
UINT PairwiseChecksum(const std::string& bytes)
{
    DWORD dwSum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        dwSum += DWORD((unsigned char)bytes[i]) | (DWORD((unsigned char)bytes[i + 1]) << 8);
    if (i < bytes.size())
        dwSum += (unsigned char)bytes[i];
    dwSum = (dwSum & 0xFFFF) + (dwSum >> 16);
    dwSum += dwSum >> 16;
    return ~dwSum & 0xFFFF;
}

// Every length around the 8-byte steps, and runs long enough for the word sums to wrap at 32 bits.
TEST(ChecksumLengthTest, MatchesTheWordByWordSumAtEveryLength)
{
    std::string bytes;
    for (unsigned i = 0; bytes.size() < 3 * 1024 * 1024 + 7; ++i)
        bytes.push_back(char(0xFF - (i * 7 % 13)));
    for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16), size_t(17),
                        size_t(BLOCK_SIZE - 1), size_t(BLOCK_SIZE), size_t(512 * 1024), size_t(512 * 1024 + 8),
                        size_t(3 * 1024 * 1024 + 7)}) {
        std::string part = bytes.substr(0, size);
        EXPECT_EQ(CPackageReader::Checksum16(reinterpret_cast<const BYTE*>(part.data()), DWORD(part.size())),
                  PairwiseChecksum(part))
            << size;
    }
}

}  // namespace
