// The extraction onto a real Windows folder: the tree, its contents, attributes and times, and
// a damaged block stopping the entries behind it.
#include "WineDifferences.h"
#include "Win32TestSupport.h"
#include "package/PackageReader.h"

namespace {

const wchar_t ROOT[] = L"\\ResidentFlash2\\";
// The bits compared after extraction. Windows may set others by itself, such as the archive bit on
// a new file, so they are masked out. The directory bit stays in, so a folder made in place of a
// file fails the comparison.
const DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

class PackageExtractTest : public DeviceRootTest {
protected:
    // Returns ExtractAll's result, or 0 when Open already failed. A 0 therefore does not tell
    // which step failed, and tests that expect it also look at the files left behind.
    int Extract(const std::string& image) const
    {
        WriteFileBytes(PACKAGE_PATH, image);
        CPackageReader reader(nullptr);
        int nOpened = reader.Open(PACKAGE_PATH);
        int nExtracted = nOpened ? reader.ExtractAll(ROOT) : 0;
        reader.Close();
        return nExtracted;
    }

    // Looks the path up by its exact name, without opening the file itself. A missing path records
    // a failure and gives a zeroed structure.
    static WIN32_FIND_DATAW Found(const std::wstring& path)
    {
        WIN32_FIND_DATAW found = {};
        HANDLE hFind = FindFirstFileW(path.c_str(), &found);
        EXPECT_NE(hFind, INVALID_HANDLE_VALUE);
        FindClose(hFind);
        return found;
    }
};

// Joins the two halves into one count of 100 ns units, so that times can be compared and shifted
// by hours. The cast comes before the shift, since a DWORD has no room for it.
ULONGLONG Time(const FILETIME& ft)
{
    return (ULONGLONG)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
}

TEST_F(PackageExtractTest, InstallsTheTreeWithItsContents)
{
    // Makes three blocks, the last holding only 7 bytes.
    const std::string big = Noise(2 * BLOCK_SIZE + 7);
    ASSERT_EQ(Extract(BuildImage({FolderEntry(L"APP\\"), FileEntry(L"APP\\x.ini", "abc"),
                                  FolderEntry(L"APP\\sub\\"), FileEntry(L"APP\\sub\\big.bin", big),
                                  FileEntry(L"APP\\Empty.txt", ""), FileEntry(L"top.txt", "t")})), 1);

    EXPECT_EQ(ListFolder(L"\\ResidentFlash2"), (std::vector<std::wstring>{L"APP", L"top.txt"}));
    EXPECT_EQ(ListFolder(L"\\ResidentFlash2\\APP"),
              (std::vector<std::wstring>{L"Empty.txt", L"sub", L"x.ini"}));
    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\x.ini"), "abc");
    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\sub\\big.bin"), big);
    // ReadFileBytes also returns an empty string for a missing file, so the existence check has to
    // stand beside it.
    EXPECT_TRUE(Exists(L"\\ResidentFlash2\\APP\\Empty.txt"));
    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\Empty.txt"), "");
}

TEST_F(PackageExtractTest, FileTakesItsAttributesAndTimes)
{
    const DWORD dwAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    TestEntry file = FileEntry(L"APP\\x.ini", Noise(BLOCK_SIZE + 5), dwAttributes);
    // BuildImage derives the creation time, two hours earlier, and the last access, one hour
    // later, from this value. With three different times, a swapped pair shows.
    file.ullLastWrite = 0x01D7000055667788ull;
    ASSERT_EQ(Extract(BuildImage({FolderEntry(L"APP\\"), file})), 1);

    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\x.ini"), file.data);
    WIN32_FIND_DATAW found = Found(L"\\ResidentFlash2\\APP\\x.ini");
    EXPECT_EQ(found.dwFileAttributes & KEPT_ATTRIBUTES, dwAttributes);
    // The device keeps the package's times: written before the contents, they stay.
    if (!HasWineDifference(WineDifference::TimesSetBeforeWriteAreLost)) {
        // Must equal TIME_STEP in Win32TestSupport.cpp, 36,000,000,000 units of 100 ns.
        const ULONGLONG HOUR = 10000000ULL * 3600;
        EXPECT_EQ(Time(found.ftLastWriteTime), file.ullLastWrite);
        EXPECT_EQ(Time(found.ftCreationTime), file.ullLastWrite - 2 * HOUR);
        EXPECT_EQ(Time(found.ftLastAccessTime), file.ullLastWrite + HOUR);
    }
}

TEST_F(PackageExtractTest, FolderEntryTakesItsAttributes)
{
    ASSERT_EQ(Extract(BuildImage({FolderEntry(L"APP\\", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
                                  FileEntry(L"APP\\x.ini", "abc")})), 1);

    DWORD dwFound = GetFileAttributesW(L"\\ResidentFlash2\\APP");
    EXPECT_EQ(dwFound & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY),
              (DWORD)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    if (!HasWineDifference(WineDifference::FolderReadOnlyNotKept)) {
        EXPECT_TRUE(dwFound & FILE_ATTRIBUTE_READONLY);
    }
}

TEST_F(PackageExtractTest, DamagedBlockFailsAndStopsTheEntriesBehindIt)
{
    // Two blocks, the second of 100 bytes, so the damage leaves one good block in front.
    const std::string second = Noise(BLOCK_SIZE + 100);
    std::string image = BuildImage({FileEntry(L"a.bin", "first"), FileEntry(L"b.bin", second),
                                    FileEntry(L"c.bin", "third")});
    // The check word of b.bin's second block.
    size_t block = EntryOffset(image, 1) + ENTRY_RECORD_SIZE;
    // The first four bytes of a block give the length of the data behind its header. Adding header
    // and length to the first block's offset leads to the second.
    block += BLOCK_HEADER_SIZE + LoadLE32((const BYTE*)image.data() + block);
    // Flips a single bit behind the length field, so the block is still found and just its check
    // fails.
    image[block + 4] ^= 1;

    EXPECT_EQ(Extract(image), 0);
    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\a.bin"), "first");
    // The block written before the failure stays on the disk; the file is cut short, not removed.
    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\b.bin"), second.substr(0, BLOCK_SIZE));
    EXPECT_FALSE(Exists(L"\\ResidentFlash2\\c.bin"));
}

TEST_F(PackageExtractTest, RefusesAPathThatWouldLeaveTheRoot)
{
    // Seen from \ResidentFlash2 the second path would land in the device root, which is why that
    // folder is listed below.
    EXPECT_EQ(Extract(BuildImage({FileEntry(L"before", "1"), FileEntry(L"..\\out.txt", "x"),
                                  FileEntry(L"after", "2")})), 0);
    EXPECT_EQ(ListFolder(L"\\"), (std::vector<std::wstring>{L"ResidentFlash2", L"SDMMC"}));
    EXPECT_EQ(ListFolder(L"\\ResidentFlash2"), std::vector<std::wstring>{L"before"});
}

}  // namespace
