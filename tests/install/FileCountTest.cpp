// Counting the files of a folder tree, as the update run checks an installation.
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"

namespace {

struct CountCase {
    const char* name;
    std::vector<std::string> tree;     // device paths; a folder ends with a backslash
    const char* folder;
    int expected;
};

void PrintTo(const CountCase& row, std::ostream* os) { *os << row.name; }

class FileCountTest : public DeviceTest, public testing::WithParamInterface<CountCase> {};

TEST_P(FileCountTest, CountsEveryFileBelowTheFolder)
{
    for (const std::string& path : GetParam().tree) {
        if (path.back() == '\\')
            MakeHostFolder(path);
        else
            WriteHostFile(path, "x");
    }
    CUpdateDlg dialog;
    EXPECT_EQ(dialog.CountFiles(U16(GetParam().folder).c_str()), GetParam().expected);
}

const std::vector<std::string> kThreeAndTwo = {
    "ResidentFlash2\\APP\\a.exe", "ResidentFlash2\\APP\\b.dll", "ResidentFlash2\\APP\\c.txt",
    "ResidentFlash2\\APP\\config\\d.ini", "ResidentFlash2\\APP\\config\\e.xml"};

INSTANTIATE_TEST_SUITE_P(Trees, FileCountTest, testing::Values(
    CountCase{"ThreeOnTopTwoBelow", kThreeAndTwo, "\\ResidentFlash2\\APP", 5},
    CountCase{"FinalBackslash", kThreeAndTwo, "\\ResidentFlash2\\APP\\", 5},
    CountCase{"OtherSpelling", kThreeAndTwo, "\\residentflash2\\app", 5},
    CountCase{"SubFolderAlone", kThreeAndTwo, "\\ResidentFlash2\\APP\\config", 2},
    CountCase{"FiveLevelsDeep",
              {"ResidentFlash2\\APP\\top.txt", "ResidentFlash2\\APP\\1\\2\\3\\4\\5\\deep.txt",
               "ResidentFlash2\\APP\\1\\2\\3\\4\\5\\deeper.txt"},
              "\\ResidentFlash2\\APP", 3},
    CountCase{"EmptyFoldersOnly",
              {"ResidentFlash2\\APP\\a\\b\\", "ResidentFlash2\\APP\\c\\",
               "ResidentFlash2\\APP\\d\\e\\f\\"},
              "\\ResidentFlash2\\APP", 0},
    CountCase{"EmptyFolder", {"ResidentFlash2\\APP\\"}, "\\ResidentFlash2\\APP", 0},
    CountCase{"MissingFolder", {"ResidentFlash2\\Other\\a.txt"}, "\\ResidentFlash2\\APP", 0},
    CountCase{"FileInsteadOfFolder", kThreeAndTwo, "\\ResidentFlash2\\APP\\a.exe", 0},
    CountCase{"Root", {"a.txt", "ResidentFlash2\\APP\\b.txt"}, "\\", 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

class FileCountAttributesTest : public DeviceTest {};

TEST_F(FileCountAttributesTest, HiddenSystemAndReadOnlyFilesCountOneEach)
{
    WriteHostFile("ResidentFlash2\\APP\\hidden.dat", "h");
    WriteHostFile("ResidentFlash2\\APP\\Hidden\\system.dat", "s");
    WriteHostFile("ResidentFlash2\\APP\\readonly.dat", "r", true);
    ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\hidden.dat", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\Hidden",
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\Hidden\\system.dat",
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));

    CUpdateDlg dialog;
    EXPECT_EQ(dialog.CountFiles(kAppFolder16), 3);
}

TEST_F(FileCountAttributesTest, PathsBeyondTheSearchBufferAreRefusedWithoutOverrun)
{
    CUpdateDlg dialog;
    for (size_t nLength : {496u, 499u, 500u, 4000u}) {
        std::u16string path = u"\\" + std::u16string(nLength - 1, u'a');
        EXPECT_EQ(dialog.CountFiles(path.c_str()), 0) << nLength << " code units";
    }
}

}  // namespace
