// The shell's delete operation: whole trees, read-only and hidden files included, no questions.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/winapi.h"
#include "support/DeviceTest.h"
#include "support/MountNamespace.h"

namespace {

int DeleteList(const char16_t* pszList, size_t nUnits, UINT wFunc = FO_DELETE)
{
    std::u16string list(pszList, nUnits);
    list += u'\0';
    list += u'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = wFunc;
    op.pFrom = list.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
    op.lpszProgressTitle = u"File Delete";
    return SHFileOperationW(&op);
}

int Delete(const std::u16string& path, UINT wFunc = FO_DELETE)
{
    return DeleteList(path.c_str(), path.size(), wFunc);
}

class ShellDeleteTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        WriteHostFile("ResidentFlash2/APP/app.exe", "exe", true);
        WriteHostFile("ResidentFlash2/APP/Config/a.ini", "a");
        WriteHostFile("ResidentFlash2/APP/Config/Deep/er/b.ini", "b", true);
        MakeHostFolder("ResidentFlash2/APP/Empty");
        ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\Config\\a.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\APP\\Config", FILE_ATTRIBUTE_READONLY));
        WriteHostFile("ResidentFlash2/keep.txt", "keep");
    }
};

TEST_F(ShellDeleteTest, DeletesAWholeTreeWithReadOnlyAndHiddenFiles)
{
    EXPECT_EQ(Delete(u"\\residentflash2\\app"), 0);
    EXPECT_EQ(ListHostFolder("ResidentFlash2"), std::vector<std::string>{"keep.txt"});
}

TEST_F(ShellDeleteTest, DeletesEveryPathOfTheList)
{
    const char16_t list[] = u"\\ResidentFlash2\\APP\\app.exe\0ResidentFlash2/keep.txt";
    EXPECT_EQ(DeleteList(list, sizeof list / sizeof list[0] - 1), 0);
    EXPECT_EQ(ListHostFolder("ResidentFlash2/APP"), (std::vector<std::string>{"Config", "Empty"}));
    EXPECT_EQ(ListHostFolder("ResidentFlash2"), std::vector<std::string>{"APP"});
}

TEST_F(ShellDeleteTest, RemovesALinkInTheTreeButNothingItPointsTo)
{
    WriteHostFile("Outside/precious.txt", "precious");
    ASSERT_EQ(symlink(HostPath("Outside").c_str(), HostPath("ResidentFlash2/APP/link").c_str()), 0);
    EXPECT_EQ(Delete(u"\\ResidentFlash2\\APP"), 0);
    EXPECT_FALSE(HostExists("ResidentFlash2/APP"));
    EXPECT_EQ(ReadHostFile("Outside/precious.txt"), "precious");
}

TEST_F(ShellDeleteTest, StopsAtAFileThatIsOpen)
{
    HANDLE hFile = CreateFileW(u"\\ResidentFlash2\\APP\\app.exe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    EXPECT_NE(Delete(u"\\ResidentFlash2\\APP"), 0);
    EXPECT_EQ(ReadHostFile("ResidentFlash2/APP/app.exe"), "exe");
    CloseHandle(hFile);
}

// A file system mounted inside the tree, or another folder bound there, is no part of the
// device's flash: the deletion stops at it and never empties it.
enum class Mount { Tmpfs, Bind };

class ShellMountTest : public ShellDeleteTest, public testing::WithParamInterface<Mount> {};

TEST_P(ShellMountTest, LeavesWhatIsMountedInsideTheTreeWhole)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    MakeHostFolder("ResidentFlash2/APP/Config/Deep/Mounted");
    std::string mountPoint = HostPath("ResidentFlash2/APP/Config/Deep/Mounted");
    std::string why;
    if (GetParam() == Mount::Tmpfs) {
        ASSERT_TRUE(MountTmpfs(mountPoint, 64, &why)) << why;
    } else {
        WriteHostFile("Outside/precious.txt", "precious");
        ASSERT_TRUE(BindFolder(HostPath("Outside"), mountPoint, &why)) << why;
    }
    WriteHostFile("ResidentFlash2/APP/Config/Deep/Mounted/data.bin", "data");

    EXPECT_EQ(Delete(u"\\ResidentFlash2\\APP"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile("ResidentFlash2/APP/Config/Deep/Mounted/data.bin"), "data");
    EXPECT_TRUE(HostExists("ResidentFlash2/APP/Config/Deep/Mounted"));
    EXPECT_TRUE(Unmount(mountPoint));
    if (GetParam() == Mount::Bind) {
        EXPECT_EQ(ReadHostFile("Outside/precious.txt"), "precious");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShellMountTest, testing::Values(Mount::Tmpfs, Mount::Bind),
                         [](const testing::TestParamInfo<Mount>& info) {
                             return std::string(info.param == Mount::Tmpfs ? "Tmpfs" : "Bind");
                         });

struct RefusedCase {
    const char16_t* path;
    UINT wFunc;
};

class ShellRefusalTest : public ShellDeleteTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ShellRefusalTest, FailsAndLeavesEverythingInPlace)
{
    EXPECT_NE(Delete(GetParam().path, GetParam().wFunc), 0);
    EXPECT_EQ(ListHostFolder("ResidentFlash2"), (std::vector<std::string>{"APP", "keep.txt"}));
    EXPECT_EQ(ListHostFolder("ResidentFlash2/APP"), (std::vector<std::string>{"Config", "Empty", "app.exe"}));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ShellRefusalTest, testing::Values(
    RefusedCase{u"\\ResidentFlash2\\Missing", FO_DELETE},
    RefusedCase{u"\\Missing\\APP", FO_DELETE},
    RefusedCase{u"\\", FO_DELETE},
    RefusedCase{u"\\ResidentFlash2\\..", FO_DELETE},
    RefusedCase{u"\\ResidentFlash2\\APP", FO_COPY},
    RefusedCase{u"\\ResidentFlash2\\APP", FO_MOVE},
    RefusedCase{u"\\ResidentFlash2\\APP", FO_RENAME}));

TEST(ShellOperationTest, RefusesNoRecordAndNoList)
{
    EXPECT_NE(SHFileOperationW(nullptr), 0);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    EXPECT_NE(SHFileOperationW(&op), 0);
}

}  // namespace
