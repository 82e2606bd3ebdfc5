// A bounded flash: its files' bytes count against its size, a write beyond fails with
// ERROR_DISK_FULL and writes nothing, and what the device replaces or deletes frees room.
#include <string>

#include "platform/emulator/files/StorageSpace.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

class StorageSpaceTest : public DeviceTest {
protected:
    // Writes bytes at the end of a new or replaced device file; false with the last error set
    // when the write fails.
    bool WriteNew(const char16_t* path, size_t nBytes)
    {
        HANDLE hFile = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return false;
        std::string bytes(nBytes, 'x');
        DWORD dwWritten = 0;
        BOOL bWritten = WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
        DWORD dwError = GetLastError();
        CloseHandle(hFile);
        SetLastError(dwError);
        return bWritten && dwWritten == nBytes;
    }
};

TEST_F(StorageSpaceTest, AWriteBeyondTheRoomFailsWholeAndTheFlashNamesItself)
{
    WriteHostFile("ResidentFlash2/APP/old.bin", std::string(600, 'o'));
    emu::StorageSpace::Bound(u"residentflash2", 1000);

    EXPECT_TRUE(WriteNew(u"\\ResidentFlash2\\a.bin", 400));
    EXPECT_FALSE(WriteNew(u"\\ResidentFlash2\\b.bin", 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(ReadHostFile("ResidentFlash2/b.bin"), "") << "nothing of the refused write is there";
    EXPECT_EQ(emu::StorageSpace::FullNote(), "\\residentflash2 is full: 1000 bytes of its 1000 bytes used, 1 byte more refused");
    MakeHostFolder("SDMMC");
    EXPECT_TRUE(WriteNew(u"\\SDMMC\\elsewhere.bin", 5000)) << "the card is not bounded";
}

TEST_F(StorageSpaceTest, ReplacedCopiedAndDeletedFilesGiveTheirRoomBack)
{
    WriteHostFile("ResidentFlash2/APP/old.bin", std::string(900, 'o'));
    WriteHostFile("SDMMC/big.bin", std::string(950, 'c'));
    emu::StorageSpace::Bound(u"ResidentFlash2", 1000);

    EXPECT_TRUE(WriteNew(u"\\ResidentFlash2\\APP\\old.bin", 1000)) << "its own 900 bytes are free again";
    EXPECT_FALSE(CopyFileW(u"\\SDMMC\\big.bin", u"\\ResidentFlash2\\copy.bin", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_FALSE(HostExists("ResidentFlash2/copy.bin"));

    WCHAR szFrom[] = u"\\ResidentFlash2\\APP\0";
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = szFrom;
    ASSERT_EQ(SHFileOperationW(&op), 0);
    EXPECT_TRUE(CopyFileW(u"\\SDMMC\\big.bin", u"\\ResidentFlash2\\copy.bin", FALSE));
    EXPECT_TRUE(WriteNew(u"\\ResidentFlash2\\last.bin", 50));
    EXPECT_FALSE(WriteNew(u"\\ResidentFlash2\\more.bin", 1));
}

TEST_F(StorageSpaceTest, RewritingBytesAFileHoldsTakesNoRoom)
{
    MakeHostFolder("ResidentFlash2");
    emu::StorageSpace::Bound(u"ResidentFlash2", 10);
    ASSERT_TRUE(WriteNew(u"\\ResidentFlash2\\f.bin", 10));
    HANDLE hFile = CreateFileW(u"\\ResidentFlash2\\f.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    DWORD dwWritten = 0;
    EXPECT_TRUE(WriteFile(hFile, "abcdefghij", 10, &dwWritten, nullptr));
    EXPECT_FALSE(WriteFile(hFile, "k", 1, &dwWritten, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    CloseHandle(hFile);
    EXPECT_EQ(ReadHostFile("ResidentFlash2/f.bin"), "abcdefghij");
}

TEST(SizeTextTest, SaysSizesAsPeopleReadThem)
{
    EXPECT_EQ(emu::SizeText(1), "1 byte");
    EXPECT_EQ(emu::SizeText(1023), "1023 bytes");
    EXPECT_EQ(emu::SizeText(1024), "1 KiB");
    EXPECT_EQ(emu::SizeText(1536), "1.5 KiB");
    EXPECT_EQ(emu::SizeText(60ull << 20), "60 MiB");
}

}  // namespace
