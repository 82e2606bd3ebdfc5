// Block verdicts whose check words do not come from the reader: written by hand or by the
// reference checksum, so that a reader whose checksum or decoding goes wrong cannot agree with
// its own fixtures.
#include <zlib.h>

#include <string>

#include "package/PackageFixture.h"
#include "package/ReferenceChecksum.h"

namespace {

// One block as it lies in a package: its header with the given check word, then the zlib
// stream of data.
std::string BlockWithCheck(const std::string& data, DWORD dwCheck)
{
    uLongf cbStream = compressBound(data.size());
    std::string stream(cbStream, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &cbStream,
              reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_BEST_COMPRESSION);
    stream.resize(cbStream);
    std::string block(BLOCK_HEADER_SIZE, '\0');
    StoreAt(block, 0, DWORD(stream.size()));
    StoreAt(block, 4, dwCheck);
    return block + stream;
}

// A package whose one entry has the given bytes as its first block.
class PlacedBlockTest : public PackageTest {
protected:
    // Reads the block with a full block's capacity; the length is left as the reader leaves it.
    DWORD ReadPlacedBlock(const std::string& block, DWORD* pdwLength) const
    {
        std::string image = BuildImage({FileEntry(u"x.bin", "")});
        image.resize(FIRST_BLOCK);
        PutPackage(image + block);
        CPackageReader reader(nullptr);
        EXPECT_EQ(reader.Open(PACKAGE_PATH16), 1);
        BYTE abBuffer[2 * BLOCK_SIZE];
        *pdwLength = BLOCK_SIZE;
        DWORD dwResult = reader.ReadBlock(LONG(FIRST_BLOCK), abBuffer, pdwLength);
        reader.Close();
        return dwResult;
    }

    static DWORD After(const std::string& block) { return FIRST_BLOCK + DWORD(block.size()); }
};

struct VerdictCase {
    const char* name;
    std::string data;       // what the block's stream decodes to
    DWORD dwCheck;
    bool bAccepted;
    DWORD length;           // the length argument afterwards
};

void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockVerdictTest : public PlacedBlockTest, public testing::WithParamInterface<VerdictCase> {};

TEST_P(BlockVerdictTest, JudgesTheBlockByItsOwnCheckWord)
{
    const VerdictCase& c = GetParam();
    std::string block = BlockWithCheck(c.data, c.dwCheck);
    DWORD dwLength = 0;
    EXPECT_EQ(ReadPlacedBlock(block, &dwLength), c.bAccepted ? After(block) : BLOCK_FAILED);
    EXPECT_EQ(dwLength, c.length);
}

std::string Ones(size_t count)
{
    return std::string(count, '\xFF');
}

const std::string SECOND_FOLD("\xFF\xFF\xFF\xFF\x01\x00", 6);

// A stream that decodes past the block size, with a check word of only the bytes that fit.
VerdictCase PastTheBlockSize(const char* name, const std::string& data)
{
    return VerdictCase{name, data, ReferenceChecksum(data.substr(0, BLOCK_SIZE)), false, BLOCK_SIZE};
}

INSTANTIATE_TEST_SUITE_P(Values, BlockVerdictTest, testing::Values(
    VerdictCase{"SecondFoldCheck", SECOND_FOLD, 0xFFFE, true, 6},
    VerdictCase{"OneFoldCheck", SECOND_FOLD, 0xFFFF, false, 6},
    VerdictCase{"FullBlockSecondFoldCheck", Ones(BLOCK_SIZE - 1), 0xFF00, true, BLOCK_SIZE - 1},
    VerdictCase{"FullBlockOneFoldCheck", Ones(BLOCK_SIZE - 1), 0xFF01, false, BLOCK_SIZE - 1},
    VerdictCase{"abcCheck", "abc", 0x9D3B, true, 3},
    // Cut to the capacity, such a block would pass its check: it must be refused whole.
    PastTheBlockSize("OneBytePastTheBlockSize", Noise(BLOCK_SIZE + 1)),
    PastTheBlockSize("TwoBlocksOfZeros", std::string(2 * BLOCK_SIZE, '\0'))),
    [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// The stored bytes of a block may fill 13824 bytes and no more, whatever follows the stream.
struct StoredCase {
    const char* name;
    DWORD dwStoredLength;
    bool bAccepted;
};

void PrintTo(const StoredCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredLengthTest : public PlacedBlockTest, public testing::WithParamInterface<StoredCase> {};

TEST_P(StoredLengthTest, TakesStoredBytesUpToTheLimit)
{
    std::string block = BlockWithCheck("abc", 0x9D3B);
    block.resize(BLOCK_HEADER_SIZE + GetParam().dwStoredLength, 'p');
    StoreAt(block, 0, GetParam().dwStoredLength);
    DWORD dwLength = 0;
    EXPECT_EQ(ReadPlacedBlock(block, &dwLength), GetParam().bAccepted ? After(block) : BLOCK_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Values, StoredLengthTest, testing::Values(
    StoredCase{"AtTheLimit", 13824, true},
    StoredCase{"OnePastTheLimit", 13825, false},
    StoredCase{"FarPastTheLimit", 16384, false}),
    [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

}  // namespace
