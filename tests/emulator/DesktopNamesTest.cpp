// Names that desktop Windows reads otherwise than they are spelled: trailing dots and spaces are
// dropped, and a device's name (CON, NUL.txt, COM1 ...) opens the device instead of a file. The
// emulated device reads them so too, as the Windows build does.
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

struct NameCase {
    const char16_t* created;    // the path given to CreateFileW or CreateDirectoryW
    bool folder;
    const char* host;           // what the host folder APP holds afterwards; "" for nothing
};

class DesktopNamesTest : public DeviceTest, public testing::WithParamInterface<NameCase> {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MakeHostFolder("APP");
    }
};

TEST_P(DesktopNamesTest, CreatesWhatWindowsWouldCreate)
{
    const NameCase& c = GetParam();
    if (c.folder) {
        ASSERT_TRUE(CreateDirectoryW(c.created, nullptr));
    } else {
        HANDLE hFile = CreateFileW(c.created, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        DWORD dwWritten = 0;
        EXPECT_TRUE(WriteFile(hFile, "abc", 3, &dwWritten, nullptr));
        EXPECT_EQ(dwWritten, 3u);
        FILETIME ft = {1, 2};
        SetFileTime(hFile, &ft, &ft, &ft);
        EXPECT_TRUE(CloseHandle(hFile));
    }

    std::vector<std::string> expected;
    if (*c.host)
        expected.push_back(c.host);
    EXPECT_EQ(ListHostFolder("APP"), expected);
    if (*c.host && !c.folder) {
        EXPECT_EQ(ReadHostFile(std::string("APP/") + c.host), "abc");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, DesktopNamesTest, testing::Values(
    NameCase{u"\\APP\\a.", false, "a"},
    NameCase{u"\\APP\\a . .", false, "a"},
    NameCase{u"\\APP\\a ", false, "a"},
    NameCase{u"\\APP\\b.\\", true, "b"},
    NameCase{u"\\APP\\a.b", false, "a.b"},
    NameCase{u"\\APP\\CON", false, ""},
    NameCase{u"\\APP\\nul.txt", false, ""},
    NameCase{u"\\APP\\Com1", false, ""},
    NameCase{u"\\APP\\LPT\u00B9", false, ""},
    NameCase{u"\\APP\\aux .log", false, ""},
    NameCase{u"\\APP\\CONSOLE", false, "CONSOLE"},
    NameCase{u"\\APP\\COM10", false, "COM10"},
    // A folder of a device's name is made, as the Windows build makes it.
    NameCase{u"\\APP\\AUX", true, "AUX"}));

TEST_F(DesktopNamesTest, FindsAFileThroughAFolderNameWithATrailingDot)
{
    WriteHostFile("APP/sub/x.ini", "x");

    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub.\\x.ini "), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(DesktopNamesTest, ReadsADeviceAsEmpty)
{
    HANDLE hFile = CreateFileW(u"\\APP\\NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD dwRead = 7;
    EXPECT_TRUE(ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr));
    EXPECT_EQ(dwRead, 0u);
    EXPECT_TRUE(CloseHandle(hFile));
}

}  // namespace
