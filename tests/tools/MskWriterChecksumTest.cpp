// The check words the writer puts in front of each block, against values worked out by hand:
// the writer computes them with the reader's own Checksum16, so a wrong checksum would otherwise
// pass unseen through every package the suite builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msk/PackageWriter.h"
#include "package/PackageFormat.h"

namespace {

std::string Ones(size_t count)
{
    return std::string(count, '\xFF');
}

const std::string SECOND_FOLD("\xFF\xFF\xFF\xFF\x01\x00", 6);

struct WriterCheckCase {
    const char* name;
    std::string data;
    std::vector<DWORD> checks;      // of the file's blocks, in order
};

void PrintTo(const WriterCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class MskWriterChecksumTest : public testing::TestWithParam<WriterCheckCase> {};

TEST_P(MskWriterChecksumTest, WritesTheCheckWordOfEachBlock)
{
    msk::EntrySource file;
    file.path = u"x.bin";
    file.data = GetParam().data;
    std::string image = msk::BuildPackage({file}, 0);
    const BYTE* pImage = reinterpret_cast<const BYTE*>(image.data());

    std::vector<DWORD> checks;
    for (size_t at = HEADER_END + ENTRY_RECORD_SIZE; at + BLOCK_HEADER_SIZE <= image.size();
         at += BLOCK_HEADER_SIZE + LoadLE32(pImage + at))
        checks.push_back(LoadLE32(pImage + at + 4));
    EXPECT_EQ(checks, GetParam().checks);
}

INSTANTIATE_TEST_SUITE_P(Values, MskWriterChecksumTest, testing::Values(
    // FFFF + FFFF + 0001 = 1FFFF, folded 10000, folded again 1, complemented FFFE.
    WriterCheckCase{"SecondFold", SECOND_FOLD, {0xFFFE}},
    WriterCheckCase{"abc", "abc", {0x9D3B}},
    WriterCheckCase{"Empty", "", {0xFFFF}},
    // 4607 x FFFF + 00FF = 11FEEF00, folded 100FE, folded again FF, complemented FF00.
    WriterCheckCase{"FullBlockLessOne", Ones(BLOCK_SIZE - 1), {0xFF00}},
    WriterCheckCase{"FullBlockThenAnEmptyOne", Ones(BLOCK_SIZE), {0x0000, 0xFFFF}},
    WriterCheckCase{"FullBlockThenSecondFold", Ones(BLOCK_SIZE) + SECOND_FOLD, {0x0000, 0xFFFE}}),
    [](const testing::TestParamInfo<WriterCheckCase>& info) { return info.param.name; });

}  // namespace
