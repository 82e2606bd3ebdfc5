// The block check word against values worked out by hand and against a second implementation,
// never against the reader itself. The rows that need the second fold are the ones whose first
// fold still carries: their one-fold value is given beside them.
#include <gtest/gtest.h>

#include <string>

#include "package/PackageFixture.h"
#include "package/ReferenceChecksum.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += char(value);
    return bytes;
}

std::string Ones(size_t count)
{
    return std::string(count, '\xFF');
}

UINT Checksum(const std::string& bytes)
{
    return CPackageReader::Checksum16(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
}

struct WorkedCase {
    const char* name;
    std::string bytes;
    UINT expected;
};

void PrintTo(const WorkedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChecksumWorkedTest : public testing::TestWithParam<WorkedCase> {};

TEST_P(ChecksumWorkedTest, GivesTheValueWorkedByHand)
{
    EXPECT_EQ(Checksum(GetParam().bytes), GetParam().expected);
    EXPECT_EQ(ReferenceChecksum(GetParam().bytes), GetParam().expected) << "the reference itself";
}

INSTANTIATE_TEST_SUITE_P(Values, ChecksumWorkedTest, testing::Values(
    // FFFF + FFFF + 0001 = 1FFFF; FFFF + 1 = 10000; 0000 + 1 = 1; NOT 1 = FFFE (one fold: FFFF).
    WorkedCase{"SecondFold", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}), 0xFFFE},
    // The odd last byte is the low byte of its word: the same sum as above.
    WorkedCase{"SecondFoldFromTheOddByte", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x01}), 0xFFFE},
    // 3 x FFFF + 0002 = 2FFFF; FFFF + 2 = 10001; 0001 + 1 = 2; NOT 2 = FFFD (one fold: FFFE).
    WorkedCase{"SecondFoldCarriesTwo", Ones(6) + Bytes({0x02, 0x00}), 0xFFFD},
    // 4607 x FFFF + 00FF = 11FEEF00; EF00 + 11FE = 100FE; 00FE + 1 = FF; NOT FF = FF00
    // (one fold: FF01).
    WorkedCase{"SecondFoldOverAFullBlockLessOne", Ones(BLOCK_SIZE - 1), 0xFF00},
    // 4607 x FFFF + 0001 = 11FEEE02; EE02 + 11FE = 10000; 0 + 1 = 1; NOT 1 = FFFE (one fold: FFFF).
    WorkedCase{"SecondFoldAtTheEndOfABlock", Ones(BLOCK_SIZE - 2) + Bytes({0x01, 0x00}), 0xFFFE},
    // FFFF + FFFF + 0002 = 20000; 0000 + 2 = 2, no second carry; NOT 2 = FFFD.
    WorkedCase{"FirstFoldOnly", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}), 0xFFFD},
    // Little-endian words: 01 02 is 0201, 00 01 is 0100, a lone 01 is 0001.
    WorkedCase{"FirstByteIsLow", Bytes({0x01, 0x02}), 0xFDFE},
    WorkedCase{"SecondByteIsHigh", Bytes({0x00, 0x01}), 0xFEFF},
    WorkedCase{"LoneByteIsLow", Bytes({0x01}), 0xFFFE},
    WorkedCase{"ba", "ba", 0x9E9D},
    // 4608 x FFFE = 11FFDC00; DC00 + 11FF = EDFF; NOT EDFF = 1200.
    WorkedCase{"FullBlockOfFEFF", [] {
                   std::string s;
                   for (DWORD i = 0; i < BLOCK_SIZE / 2; ++i)
                       s += "\xFE\xFF";
                   return s;
               }(), 0x1200}),
    [](const testing::TestParamInfo<WorkedCase>& info) { return info.param.name; });

// Bytes of 0xC0 and above make sums large enough that the first fold often carries.
std::string HighBytes(size_t count, unsigned seed)
{
    std::string bytes = Noise(count, seed);
    for (char& ch : bytes)
        ch = char(uint8_t(ch) | 0xC0);
    return bytes;
}

class ChecksumReferenceTest : public testing::TestWithParam<unsigned> {};

// Every length up to a full block, odd and even, of one run of bytes.
TEST_P(ChecksumReferenceTest, EveryPrefixOfABlockAgreesWithTheReference)
{
    std::string bytes = HighBytes(BLOCK_SIZE, GetParam());
    for (size_t count = 0; count <= bytes.size(); ++count) {
        std::string prefix = bytes.substr(0, count);
        ASSERT_EQ(Checksum(prefix), ReferenceChecksum(prefix)) << count << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChecksumReferenceTest, testing::Values(1u, 2u, 3u));

}  // namespace
