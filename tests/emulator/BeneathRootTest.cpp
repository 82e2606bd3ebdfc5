// Another process swapping a device folder for a link out of fs/ while the device works below
// it: an operation may fail, but nothing outside fs/ is ever made, changed or deleted.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include <linux/fs.h>

#include "platform/emulator/files/FolderWatches.h"
#include "platform/emulator/files/HostPath.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// At least ROUNDS rounds, and more while too few got through or too few swaps came between
// them (the swapping thread may wait for a core on a busy host), up to MAX_ROUNDS.
const int ROUNDS = 400;
const int MAX_ROUNDS = 20000;
const int MIN_DONE = 20;
const int MIN_SWAPS = 200;

// Exchanges two host nodes again and again, as fast as it can, until it goes.
class Swapper {
public:
    Swapper(const std::string& a, const std::string& b)
        : m_thread([this, a, b] {
              while (!m_bStop) {
                  if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                      ++m_nSwaps;
              }
          })
    {
    }
    ~Swapper()
    {
        m_bStop = true;
        m_thread.join();
    }
    int Swaps() const { return m_nSwaps; }
    // The rounds start once the swapping has, so that none of them runs before it.
    void WaitForTheFirstSwap() const
    {
        while (m_nSwaps == 0)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nSwaps{0};
    std::thread m_thread;
};

std::u16string Numbered(const char16_t* pszPath, int i)
{
    return pszPath + U16(std::to_string(i));
}

bool WriteNew(const std::u16string& path)
{
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    BOOL bWritten = WriteFile(hFile, "new", 3, &dwWritten, nullptr);
    return CloseHandle(hFile) && bWritten;
}

bool DeleteTree(const std::u16string& path)
{
    std::u16string list = path + u'\0' + u'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    return SHFileOperationW(&op) == 0;
}

// One round of an operation below \APP\sub; true when it succeeded.
struct RaceCase {
    const char* name;
    std::function<bool(int)> round;
};

void PrintTo(const RaceCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

const RaceCase RACE_CASES[] = {
    {"CreateFile", [](int i) { return WriteNew(Numbered(u"\\APP\\sub\\f", i)); }},
    {"CreateFileInAFolderBelow", [](int i) { return WriteNew(Numbered(u"\\app\\SUB\\deep\\f", i)); }},
    {"CreateDirectory", [](int i) { return CreateDirectoryW(Numbered(u"\\APP\\sub\\d", i).c_str(), nullptr) != 0; }},
    {"CopyFile", [](int i) { return CopyFileW(u"\\APP\\source.txt", Numbered(u"\\APP\\sub\\c", i).c_str(), FALSE) != 0; }},
    {"ReplaceExisting", [](int) { return WriteNew(u"\\APP\\sub\\keep.txt"); }},
    {"SetFileAttributes", [](int i) {
         return SetFileAttributesW(u"\\APP\\sub\\keep.txt", i % 2 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_READONLY) != 0;
     }},
    {"DeleteTree", [](int) {
         // A tree that a failed round left behind is deleted by the next one.
         CreateDirectoryW(u"\\APP\\sub\\tree", nullptr);
         return WriteNew(u"\\APP\\sub\\tree\\x") && DeleteTree(u"\\APP\\sub\\tree");
     }},
    {"DeleteFile", [](int) { return WriteNew(u"\\APP\\sub\\deep\\x") && DeleteTree(u"\\APP\\sub\\deep\\x"); }},
};

// How the folders on the way are reached: the whole path in one openat2 call or one folder at a
// time, each call anew (where no folder can be watched), or from the folders kept open.
enum class Walk { Openat2, PartByPart, Kept };

class BeneathRootTest : public DeviceTest, public testing::WithParamInterface<std::tuple<RaceCase, Walk>> {
protected:
    void SetUp() override
    {
        Walk walk = std::get<1>(GetParam());
        emu::UseFolderWatches(walk == Walk::Kept);
        DeviceTest::SetUp();
        emu::UseOpenat2(walk == Walk::Openat2);
        WriteHostFile("APP/source.txt", "source");
        WriteHostFile("APP/sub/keep.txt", "inside");
        MakeHostFolder("APP/sub/deep");
        // The outside folder looks like the inside one, so that a lookup led there finds its way.
        MakeOutside("");
        MakeOutside("/tree");
        MakeOutside("/deep");
        WriteOutside("/keep.txt", "outside");
        WriteOutside("/tree/x", "outside");
        WriteOutside("/deep/x", "outside");
        ASSERT_EQ(symlink(Outside().c_str(), HostPath("APP/swap").c_str()), 0);
    }
    void TearDown() override
    {
        emu::UseOpenat2(true);
        emu::UseFolderWatches(true);
        DeviceTest::TearDown();
    }

    std::string Outside() const { return DeviceDir() + "/outside"; }
    void MakeOutside(const std::string& relative) const { ASSERT_EQ(mkdir((Outside() + relative).c_str(), 0777), 0); }
    void WriteOutside(const std::string& relative, const std::string& bytes) const
    {
        int fd = open((Outside() + relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    // The outside tree as names, sizes, permissions and extended attributes.
    std::string DescribeOutside() const
    {
        std::string text;
        for (const char* relative : {"", "/deep", "/tree"}) {
            std::vector<std::string> names = ListHostFolder("../outside" + std::string(relative));
            for (const std::string& name : names) {
                std::string path = Outside() + relative + "/" + name;
                struct stat st;
                lstat(path.c_str(), &st);
                char xattrs[256] = {};
                ssize_t n = llistxattr(path.c_str(), xattrs, sizeof xattrs);
                text += std::string(relative) + "/" + name + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mode) + " " + std::to_string(n) + "\n";
            }
        }
        return text;
    }
};

TEST_P(BeneathRootTest, NeverActsOutsideTheRootWhileAFolderIsSwappedForALink)
{
    const RaceCase& race = std::get<0>(GetParam());
    std::string before = DescribeOutside();
    int nDone = 0;
    int nSwaps = 0;
    {
        Swapper swapper(HostPath("APP/sub"), HostPath("APP/swap"));
        swapper.WaitForTheFirstSwap();
        for (int i = 0; i < MAX_ROUNDS && (i < ROUNDS || nDone < MIN_DONE || swapper.Swaps() < MIN_SWAPS); ++i)
            nDone += race.round(i) ? 1 : 0;
        nSwaps = swapper.Swaps();
    }
    EXPECT_EQ(DescribeOutside(), before);
    EXPECT_GT(nSwaps, 0);
    EXPECT_GT(nDone, 0) << "the operation never got through: the race proves nothing";
}

std::string RaceName(const testing::TestParamInfo<std::tuple<RaceCase, Walk>>& info)
{
    const char* const WALK_NAMES[] = {"_Openat2", "_PartByPart", "_Kept"};
    return std::string(std::get<0>(info.param).name) + WALK_NAMES[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Operations, BeneathRootTest,
                         testing::Combine(testing::ValuesIn(RACE_CASES),
                                          testing::Values(Walk::Openat2, Walk::PartByPart, Walk::Kept)),
                         RaceName);

}  // namespace
