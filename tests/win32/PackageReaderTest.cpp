// The package reader on real Windows files: opening alone, the magic and header, the walk both
// ways, and the blocks' checks.
#include "Win32TestSupport.h"
#include "package/PackageReader.h"

namespace {

class PackageReaderTest : public DeviceRootTest {
protected:
    // A folder, a file of one block and a file of two. The entries count from 0, so EntryOffset
    // finds a.txt at index 1.
    std::string SmallImage() const
    {
        return BuildImage({FolderEntry(L"APP\\"), FileEntry(L"APP\\a.txt", "abc"),
                           FileEntry(L"APP\\b.bin", Noise(BLOCK_SIZE + 1))});
    }
};

TEST_F(PackageReaderTest, ReadsTheHeaderAndWalksBothWays)
{
    WriteFileBytes(PACKAGE_PATH, SmallImage());
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH), 1);
    EXPECT_EQ(std::string((const char*)reader.m_abMagic, 4), ".msk");
    // Two of the three entries count: BuildImage leaves folders out of the header's file count.
    EXPECT_EQ(reader.m_header.dwFileCount, 2u);

    std::wstring forwards;
    while (reader.NextEntry() > 0)
        forwards += std::wstring(reader.m_entry.wszPath) + L" ";
    EXPECT_EQ(forwards, L"APP\\ APP\\a.txt APP\\b.bin ");
    // The call that ended the walk left the last entry in m_entry, and the walk back starts from
    // there.
    EXPECT_EQ(reader.m_entry.dwSize, BLOCK_SIZE + 1);

    std::wstring backwards;
    // The first entry's previous link is HEADER_OFFSET, which ends the loop. The walk begins
    // behind b.bin's own record, so b.bin is absent from this list.
    while (reader.PrevRecord() > HEADER_OFFSET)
        backwards += std::wstring(reader.m_entry.wszPath) + L" ";
    EXPECT_EQ(backwards, L"APP\\a.txt APP\\ ");
    reader.Close();
}

struct OpenCase {
    const char* name;
    int nDamage;                // 0: none, 1: wrong magic, 2: short header, 3: no file
    bool bHeldOpen;             // another handle holds the package without sharing
    int nExpected;
};

void PrintTo(const OpenCase& row, std::ostream* os) { *os << row.name; }

// A fixture of its own for the parameter, so that the plain TEST_F tests above and below need
// none.
class PackageReaderOpenTest : public PackageReaderTest, public testing::WithParamInterface<OpenCase> {};

// Whatever the outcome, the reader keeps no handle that would stop the next opener.
TEST_P(PackageReaderOpenTest, OpensOnlyAPackageItCanHoldAlone)
{
    const OpenCase& row = GetParam();
    std::string image = SmallImage();
    if (row.nDamage == 1)
        image[3] = 'x';
    // One byte less than the header needs, the longest file that must still be refused.
    if (row.nDamage == 2)
        image.resize(HEADER_END - 1);
    if (row.nDamage != 3)
        WriteFileBytes(PACKAGE_PATH, image);
    // Share mode 0 makes further opens fail while this handle lives. It must be opened before the
    // reader tries, and closed before the last check below.
    HANDLE hOther = row.bHeldOpen ? CreateFileW(PACKAGE_PATH, GENERIC_READ, 0, nullptr,
                                                OPEN_EXISTING, 0, nullptr)
                                  : INVALID_HANDLE_VALUE;

    CPackageReader reader(nullptr);
    EXPECT_EQ(reader.Open(PACKAGE_PATH), row.nExpected);
    // Called after a failed Open as well, so the rows also cover closing a reader that opened
    // nothing.
    reader.Close();
    if (hOther != INVALID_HANDLE_VALUE)
        CloseHandle(hOther);

    if (row.nDamage != 3) {
        // Asks for the file without sharing, which succeeds only when no other handle to it is
        // left. The row without a file has nothing to open and is skipped.
        HANDLE hAgain = CreateFileW(PACKAGE_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(hAgain, INVALID_HANDLE_VALUE);
        CloseHandle(hAgain);
    }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PackageReaderOpenTest, testing::Values(
    OpenCase{"Valid", 0, false, 1},
    OpenCase{"WrongMagic", 1, false, 0},
    OpenCase{"ShortHeader", 2, false, 0},
    OpenCase{"Missing", 3, false, 0},
    OpenCase{"HeldOpenElsewhere", 0, true, 0}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(PackageReaderTest, DecodesABlockAndRefusesOneWhoseCheckIsOff)
{
    std::string image = SmallImage();
    WriteFileBytes(PACKAGE_PATH, image);
    const LONG lBlock = (LONG)(EntryOffset(image, 1) + ENTRY_RECORD_SIZE);
    BYTE abBuffer[BLOCK_SIZE];
    // Holds the buffer's size before ReadBlock and the decoded length after it, so it is set again
    // before the second read.
    DWORD cbLength = sizeof abBuffer;
    {
        CPackageReader reader(nullptr);
        ASSERT_EQ(reader.Open(PACKAGE_PATH), 1);
        EXPECT_NE(reader.ReadBlock(lBlock, abBuffer, &cbLength), BLOCK_FAILED);
        EXPECT_EQ(std::string((const char*)abBuffer, cbLength), "abc");
        // The reader holds the package alone; without this Close the rewrite below could not open
        // it.
        reader.Close();
    }
    image[(size_t)lBlock + 4] ^= 1;
    WriteFileBytes(PACKAGE_PATH, image);
    CPackageReader reader(nullptr);
    ASSERT_EQ(reader.Open(PACKAGE_PATH), 1);
    cbLength = sizeof abBuffer;
    EXPECT_EQ(reader.ReadBlock(lBlock, abBuffer, &cbLength), BLOCK_FAILED);
    reader.Close();
}

}  // namespace
