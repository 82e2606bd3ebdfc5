// Copying a file: what replaces what, what is refused, and the journal's account of it.
#include <sys/stat.h>

#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// What stands at the destination before the copy. Missing means that the folder is there but the
// file is not; with NoFolder the folder is absent too.
enum class Destination { Missing, File, ReadOnlyFile, Folder, NoFolder };

struct CopyCase {
    const char* name;
    bool bSource;
    Destination destination;
    BOOL bFailIfExists;
    DWORD error;                 // ERROR_SUCCESS: copied
    // It is also nullptr where a folder has the destination's name, because there are no contents
    // to read.
    const char* after;           // the destination's contents afterwards; nullptr: not there
};

// Both paths lack a leading backslash, and the destination is spelled in another case than the
// host folders made below. The copy thus also depends on names being resolved from the device root
// without regard to case.
const char16_t SOURCE[] = u"SDMMC\\FactoryConfig.xml";
const char16_t DESTINATION[] = u"ResidentFlash2\\app\\config\\FactoryConfig.xml";

class CopyFileTest : public DeviceTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyFileTest, CopiesOrRefusesAndJournalsEitherWay)
{
    const CopyCase& c = GetParam();
    // The card folder is made even when the source is absent, so that NoSource fails for the
    // missing file and not for a missing path.
    MakeHostFolder("SDMMC");
    if (c.bSource)
        WriteHostFile("SDMMC/FactoryConfig.xml", "<factory/>");
    if (c.destination != Destination::NoFolder)
        MakeHostFolder("ResidentFlash2/APP/Config");
    // The existing file has an upper-case name so that replacing it can be told from creating a
    // second file beside it.
    if (c.destination == Destination::File || c.destination == Destination::ReadOnlyFile)
        WriteHostFile("ResidentFlash2/APP/Config/FACTORYCONFIG.XML", "<old/>",
                      c.destination == Destination::ReadOnlyFile);
    if (c.destination == Destination::Folder)
        MakeHostFolder("ResidentFlash2/APP/Config/FactoryConfig.xml");

    BOOL bCopied = CopyFileW(SOURCE, DESTINATION, c.bFailIfExists);
    // The right side is a bool, which compares as 0 or 1, so a successful copy has to return
    // exactly 1.
    EXPECT_EQ(bCopied, c.error == ERROR_SUCCESS);
    if (!bCopied) {
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A replaced file keeps the name it had on the host; a new one takes the spelling passed to
    // CopyFileW.
    std::string name = c.destination == Destination::File || c.destination == Destination::ReadOnlyFile
                           ? "FACTORYCONFIG.XML" : "FactoryConfig.xml";
    if (c.after) {
        EXPECT_EQ(ReadHostFile("ResidentFlash2/APP/Config/" + name), c.after);
        // Exactly one entry proves that neither a twin in another case nor a leftover of the copy
        // is in the folder.
        EXPECT_EQ(ListHostFolder("ResidentFlash2/APP/Config"), std::vector<std::string>{name});
    }
    // Four backslashes in the source are two in the journal line and one in the path. The journal
    // repeats the paths as they were passed, not as they are spelled on the host, and a refused
    // copy gets its line too.
    std::string expected = std::string("{\"event\":\"copy\",\"t\":0.000,") +
                           "\"source\":\"SDMMC\\\\FactoryConfig.xml\"," +
                           "\"destination\":\"ResidentFlash2\\\\app\\\\config\\\\FactoryConfig.xml\"," +
                           "\"copied\":" + (bCopied ? "true" : "false") + "}";
    EXPECT_EQ(JournalLines(), std::vector<std::string>{expected});
}

// Each refusal has its own error: an existing file gives ERROR_FILE_EXISTS only when bFailIfExists
// is set, while a read-only file or a folder in the way gives ERROR_ACCESS_DENIED even though
// replacing is allowed.
INSTANTIATE_TEST_SUITE_P(Copies, CopyFileTest, testing::Values(
    CopyCase{"New", true, Destination::Missing, FALSE, ERROR_SUCCESS, "<factory/>"},
    CopyCase{"ReplacesKeepingItsName", true, Destination::File, FALSE, ERROR_SUCCESS, "<factory/>"},
    CopyCase{"FailIfExists", true, Destination::File, TRUE, ERROR_FILE_EXISTS, "<old/>"},
    CopyCase{"ReadOnlyDestination", true, Destination::ReadOnlyFile, FALSE, ERROR_ACCESS_DENIED, "<old/>"},
    CopyCase{"FolderInTheWay", true, Destination::Folder, FALSE, ERROR_ACCESS_DENIED, nullptr},
    CopyCase{"NoSource", false, Destination::Missing, FALSE, ERROR_FILE_NOT_FOUND, nullptr},
    CopyCase{"NoDestinationFolder", true, Destination::NoFolder, FALSE, ERROR_PATH_NOT_FOUND, nullptr}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

class CopyDetailsTest : public DeviceTest {};

TEST_F(CopyDetailsTest, TheCopyTakesTheSourcesAttributesAndLastWriteTime)
{
    WriteHostFile("a.txt", "text");
    // A read-only source may still be read, and its copy has to end up read-only although it must
    // be written first.
    ASSERT_TRUE(SetFileAttributesW(u"\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CopyFileW(u"\\a.txt", u"\\b.txt", TRUE));
    EXPECT_EQ(GetFileAttributesW(u"\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    struct stat a, b;
    ASSERT_EQ(stat(HostPath("a.txt").c_str(), &a), 0);
    ASSERT_EQ(stat(HostPath("b.txt").c_str(), &b), 0);
    // Seconds and nanoseconds are compared on the host files, so a time rounded on the way would
    // fail.
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
}

TEST_F(CopyDetailsTest, AFileOpenWithoutSharingIsNeitherReadNorReplaced)
{
    WriteHostFile("a.txt", "new");
    WriteHostFile("b.txt", "old");
    // Holds first the source and then the destination open with share mode 0. The upper-case
    // spelling shows that sharing goes by the file and not by the name used to open it.
    for (const char16_t* pszOpen : {u"\\A.TXT", u"\\B.TXT"}) {
        HANDLE hFile = CreateFileW(pszOpen, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\b.txt", FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Closed in each round, so that the second round tests the destination alone and the copy
        // onto itself below fails with no handle of the test still open.
        CloseHandle(hFile);
    }
    EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\A.txt", FALSE));     // onto itself
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // After three refused copies both files must be untouched; a destination emptied before the
    // sharing check would show here.
    EXPECT_EQ(ReadHostFile("b.txt"), "old");
    EXPECT_EQ(ReadHostFile("a.txt"), "new");
}

}  // namespace
