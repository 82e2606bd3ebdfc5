// A device file that is a hard link of a file outside fs/: whatever the device writes goes to a
// file of its own, and the outside file keeps its contents, permissions and attributes.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// Set on the file before it is linked and looked for after the write. Both halves are non-zero, so
// losing either would show.
const FILETIME CREATION = {0x12345678, 0x01D00000};

// One way for the device to change, or merely read, the linked file, and what its own file must
// look like afterwards.
struct LinkCase {
    const char* name;
    DWORD access;
    DWORD disposition;           // 0: SetFileAttributesW(HIDDEN | READONLY) instead of an open
    const char* contents;        // of the device file after "NEW" is written through the handle
    DWORD attributes;            // of the device file afterwards
    bool bSeparate;              // whether the device file has an inode of its own afterwards
};

void PrintTo(const LinkCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class HardLinkTest : public DeviceTest, public testing::WithParamInterface<LinkCase> {
protected:
    // Attributes and creation time are set first, so they belong to the inode that both names
    // share once it is linked. The outside file's state is recorded last, as the reference for the
    // test.
    void SetUp() override
    {
        DeviceTest::SetUp();
        WriteHostFile("APP/f", "OLD-CONTENTS");
        ASSERT_TRUE(SetFileAttributesW(u"\\APP\\f", FILE_ATTRIBUTE_HIDDEN));
        // Open for writing because SetFileTime needs that access; the null arguments leave the
        // other two times alone.
        HANDLE hFile = CreateFileW(u"\\APP\\f", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(hFile, &CREATION, nullptr, nullptr));
        CloseHandle(hFile);
        ASSERT_EQ(link(HostPath("APP/f").c_str(), Outside().c_str()), 0);
        ASSERT_EQ(lstat(Outside().c_str(), &m_outside), 0);
    }

    // Lies beside the device's file tree, in the same folder, so the tests also reach it as
    // "../outside" from there.
    std::string Outside() const { return DeviceDir() + "/outside"; }
    struct stat m_outside = {};
};

// Changes the file through the device, then checks the outside file against its recorded state and
// the device file against the case.
TEST_P(HardLinkTest, WritesToAFileOfItsOwn)
{
    const LinkCase& c = GetParam();
    if (c.disposition) {
        HANDLE hFile = CreateFileW(u"\\app\\F", c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        DWORD dwWritten = 0;
        // The read-only case must not write: it shows that opening for reading leaves the link in
        // place.
        if (c.access & GENERIC_WRITE) {
            EXPECT_TRUE(WriteFile(hFile, "NEW", 3, &dwWritten, nullptr));
        }
        EXPECT_TRUE(CloseHandle(hFile));
    } else {
        EXPECT_TRUE(SetFileAttributesW(u"\\APP\\f", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    }

    struct stat st;
    ASSERT_EQ(lstat(Outside().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, m_outside.st_mode);
    EXPECT_EQ(st.st_mtim.tv_sec, m_outside.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, m_outside.st_mtim.tv_nsec);
    // The outside file's link count tells whether the names were parted: 1 if the device file got
    // an inode of its own, 2 if both still share one.
    EXPECT_EQ(st.st_nlink, c.bSeparate ? 1U : 2U);
    EXPECT_EQ(ReadHostFile("../outside"), "OLD-CONTENTS");

    EXPECT_EQ(ReadHostFile("APP/f"), c.contents);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\f"), c.attributes);
    WIN32_FIND_DATAW data;
    // The search is used for its creation time, which must have been carried over to the new file,
    // even where CREATE_ALWAYS replaced the old one.
    HANDLE hFind = FindFirstFileW(u"\\APP\\f", &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, CREATION.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, CREATION.dwHighDateTime);
    // No helper file may be left from the copying, and the name keeps its spelling although it was
    // opened as "F".
    EXPECT_EQ(ListHostFolder("APP"), std::vector<std::string>{"f"});
}

const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;

// Writing in place puts "NEW" over the first three bytes of "OLD-CONTENTS", which gives
// "NEW-CONTENTS", so the old bytes must be copied before the write. CREATE_ALWAYS drops the hidden
// attribute and leaves archive, while truncating empties the file but keeps hidden. Setting
// attributes alone also parts the files, as read-only would otherwise change the outside file's
// permissions.
INSTANTIATE_TEST_SUITE_P(Writes, HardLinkTest, testing::Values(
    LinkCase{"Replaced", READ_WRITE, CREATE_ALWAYS, "NEW", FILE_ATTRIBUTE_ARCHIVE, true},
    LinkCase{"Truncated", GENERIC_WRITE, TRUNCATE_EXISTING, "NEW", FILE_ATTRIBUTE_HIDDEN, true},
    LinkCase{"WrittenInPlace", GENERIC_WRITE, OPEN_EXISTING, "NEW-CONTENTS", FILE_ATTRIBUTE_HIDDEN, true},
    LinkCase{"OpenedAlways", READ_WRITE, OPEN_ALWAYS, "NEW-CONTENTS", FILE_ATTRIBUTE_HIDDEN, true},
    LinkCase{"AttributesSet", 0, 0, "OLD-CONTENTS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, true},
    LinkCase{"OnlyRead", GENERIC_READ, OPEN_EXISTING, "OLD-CONTENTS", FILE_ATTRIBUTE_HIDDEN, false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
