// Blocks decoded ahead are served in the planned order, each only for exactly the stored bytes
// decoded, with the very result the decoder gives; a block off the plan ends the serving.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "decoder/DecodedAhead.h"
#include "msk/DecodeAhead.h"
#include "msk/PackageWriter.h"
#include "msk/RecordEncoding.h"
#include "support/PackageImage.h"
#include "platform/emulator/device/Device.h"
#include "support/TempFolder.h"

namespace {

struct StoredBlock {
    uint64_t offset = 0;
    std::string stored;
};

class DecodeAheadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        std::vector<msk::EntrySource> entries(3);
        entries[0].path = u"APP\\";
        entries[0].folder = true;
        entries[1].path = u"APP\\a.bin";
        entries[2].path = u"APP\\b.bin";
        for (size_t i = 1; i < entries.size(); ++i) {
            for (size_t n = 0; entries[i].data.size() < BLOCK_SIZE + 500 * i; ++n)
                entries[i].data += std::to_string(n * i) + ",";
            entries[i].size = entries[i].data.size();
        }
        m_image = msk::BuildPackage(entries, 2);
        // The third block, b.bin's first, is damaged: its stream ends in a wrong Adler-32.
        m_image[BlockAt(2).offset + BLOCK_HEADER_SIZE + BlockAt(2).stored.size() - 1] ^= 1;
        m_path = m_folder.Path() + "/p.msk";
        std::ofstream(m_path, std::ios::binary) << m_image;
    }

    // Block n (from 0) of the files: a.bin's two, then b.bin's.
    StoredBlock BlockAt(int n) const
    {
        std::vector<size_t> blocks;
        for (int nFile = 1; nFile <= 2; ++nFile) {
            for (size_t offset : RecordBlocks(m_image, ChainRecords(m_image).at(size_t(nFile))))
                blocks.push_back(offset);
        }
        size_t offset = blocks.at(size_t(n));
        return StoredBlock{offset, m_image.substr(offset + BLOCK_HEADER_SIZE, Load32(m_image, offset))};
    }

    TempFolder m_folder{"decode-ahead"};
    std::string m_image;
    std::string m_path;
};

struct Decoded {
    bool bServed = false;
    int nResult = Z_OK;
    std::string bytes;
};

Decoded Take(decoder::DecodedAhead& ahead, const std::string& stored)
{
    Decoded decoded;
    BYTE abDest[BLOCK_SIZE];
    DWORD cbDest = BLOCK_SIZE;
    decoded.bServed = ahead.Take(abDest, &cbDest, reinterpret_cast<const BYTE*>(stored.data()), DWORD(stored.size()),
                                 &decoded.nResult);
    if (decoded.bServed && decoded.nResult == Z_OK)
        decoded.bytes.assign(reinterpret_cast<const char*>(abDest), cbDest);
    return decoded;
}

// What UncompressBlock is served for the block, by whatever decodes ahead now.
Decoded Take(const std::string& stored)
{
    Decoded decoded;
    BYTE abDest[BLOCK_SIZE];
    DWORD cbDest = BLOCK_SIZE;
    decoder::DecodedAhead* pAhead = decoder::CurrentDecodedAhead();
    decoded.bServed = pAhead && pAhead->Take(abDest, &cbDest, reinterpret_cast<const BYTE*>(stored.data()),
                                              DWORD(stored.size()), &decoded.nResult);
    return decoded;
}

Decoded DecodeNow(const std::string& stored)
{
    Decoded decoded;
    BYTE abDest[BLOCK_SIZE];
    DWORD cbDest = BLOCK_SIZE;
    decoded.nResult = decoder::DecodeBlockNow(abDest, &cbDest, reinterpret_cast<const BYTE*>(stored.data()),
                                              DWORD(stored.size()));
    if (decoded.nResult == Z_OK)
        decoded.bytes.assign(reinterpret_cast<const char*>(abDest), cbDest);
    return decoded;
}

TEST_F(DecodeAheadTest, ServesThePlannedBlocksInOrderWithTheDecodersResult)
{
    msk::PackageFile package(m_path, nullptr);
    msk::DecodeAhead ahead(package.HostFd(), 3);
    for (int n = 0; n < 3; ++n) {
        std::string stored = BlockAt(n).stored;
        Decoded served = Take(ahead, stored);
        Decoded now = DecodeNow(stored);
        ASSERT_TRUE(served.bServed) << "block " << n;
        EXPECT_EQ(served.nResult, now.nResult) << "block " << n;
        EXPECT_EQ(served.bytes, now.bytes) << "block " << n;
    }
    EXPECT_EQ(DecodeNow(BlockAt(2).stored).nResult, Z_DATA_ERROR);
    // Not the block planned next (b.bin's second): not served.
    EXPECT_FALSE(Take(ahead, BlockAt(0).stored).bServed);
}

TEST_F(DecodeAheadTest, BlockOffThePlanIsLeftToTheCallerAndEndsTheServing)
{
    msk::PackageFile package(m_path, nullptr);
    msk::DecodeAhead ahead(package.HostFd(), 2);
    ASSERT_TRUE(Take(ahead, BlockAt(0).stored).bServed);
    // The second block asked for is b.bin's, not a.bin's second as planned; nothing is served
    // after, not even the block planned behind the one missed.
    EXPECT_FALSE(Take(ahead, BlockAt(2).stored).bServed);
    EXPECT_FALSE(Take(ahead, BlockAt(2).stored).bServed);
    EXPECT_FALSE(Take(ahead, BlockAt(1).stored).bServed);
}

TEST_F(DecodeAheadTest, BlockOfOtherBytesAtThePlannedPlaceIsNotServed)
{
    msk::PackageFile package(m_path, nullptr);
    msk::DecodeAhead ahead(package.HostFd(), 2);
    std::string stored = BlockAt(0).stored;
    stored[stored.size() / 2] ^= 0x10;
    EXPECT_FALSE(Take(ahead, stored).bServed);
}

// The blocks are found along the records' links, wherever the records lie: here the chain takes
// b.bin before a.bin, and then loops back to a.bin, which the serving follows until it is ended.
TEST_F(DecodeAheadTest, FollowsTheLinksOfTheRecordsWhereverTheyLie)
{
    std::vector<size_t> records = ChainRecords(m_image);
    std::vector<std::string> blocks;
    for (int n = 0; n < 4; ++n)
        blocks.push_back(BlockAt(n).stored);
    std::string relinked = m_image;
    Store32(relinked, records[0] + msk::LINK_NEXT_POSITION, uint32_t(records[2]));
    Store32(relinked, records[2] + msk::LINK_NEXT_POSITION, uint32_t(records[1]));
    Store32(relinked, records[1] + msk::LINK_NEXT_POSITION, uint32_t(records[2]));
    std::string path = m_folder.Path() + "/relinked.msk";
    std::ofstream(path, std::ios::binary) << relinked;

    msk::PackageFile package(path, nullptr);
    msk::DecodeAhead ahead(package.HostFd(), 2);
    for (int n : {2, 3, 0, 1, 2, 3, 0, 1})
        ASSERT_TRUE(Take(ahead, blocks[size_t(n)]).bServed) << "block " << n;
}

// Decoding ahead of the device's own handle: the blocks are served though the device closes its
// descriptor at once, and the next descriptor the host gives is the one it would give without.
TEST_F(DecodeAheadTest, ReadsThePackageBehindTheDevicesDescriptorThroughOneOfItsOwn)
{
    int deviceFd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(deviceFd, 0);
    msk::DecodeAhead ahead(deviceFd, 2, msk::DecodeAhead::FromDevice::Reopened);
    close(deviceFd);
    int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(next, deviceFd);
    close(next);
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(Take(ahead, BlockAt(n).stored).bServed) << "block " << n;
}

// The package is decoded ahead from the moment the emulated device opens it by its path, and
// only that file.
TEST_F(DecodeAheadTest, DecodesThePackageTheDeviceOpensByItsPath)
{
    std::string error;
    ASSERT_TRUE(emu::Device::OpenFolder(m_folder.Path(), &error)) << error;
    std::ofstream(m_folder.Path() + "/other.msk", std::ios::binary) << m_image;
    {
        msk::DecodeAheadWhenOpened ahead(u"\\p.msk", 2);
        HANDLE hOther = CreateFileW(u"\\other.msk", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Take(BlockAt(0).stored).bServed);
        HANDLE hPackage = CreateFileW(u"\\p.msk", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hPackage, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(Take(BlockAt(0).stored).bServed);
        CloseHandle(hPackage);
        CloseHandle(hOther);
    }
    EXPECT_FALSE(Take(BlockAt(1).stored).bServed);
    emu::Device::Close();
}

// With one decoder nothing is decoded ahead.
TEST_F(DecodeAheadTest, OneDecoderDecodesNothingAhead)
{
    std::string error;
    ASSERT_TRUE(emu::Device::OpenFolder(m_folder.Path(), &error)) << error;
    {
        msk::DecodeAheadWhenOpened ahead(u"\\p.msk", 1);
        HANDLE hPackage = CreateFileW(u"\\p.msk", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hPackage, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Take(BlockAt(0).stored).bServed);
        CloseHandle(hPackage);
    }
    emu::Device::Close();
}

}  // namespace
