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

}  // namespace
