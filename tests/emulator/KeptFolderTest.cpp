// Folders the emulator keeps open between calls: whatever another process or the device itself
// does to them between two calls, the second call finds what a fresh lookup would, with folders
// watched and with their stamps alone.
#include <fcntl.h>
#include <stdio.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <linux/fs.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/emulator/files/FolderWatches.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"
#include "support/MountNamespace.h"

namespace {

const DWORD FOLDER_FOUND = FILE_ATTRIBUTE_DIRECTORY;
const DWORD NOT_FOUND = INVALID_FILE_ATTRIBUTES;

class KeptFolderFixture : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        WriteHostFile("APP/Sub/old.txt", "old");
        MakeHostFolder("APP/Other");
        // Looks like the device's folder, so that a lookup led there would find its way.
        ASSERT_EQ(mkdir(Outside().c_str(), 0777), 0);
        ASSERT_EQ(mkdir((Outside() + "/Sub").c_str(), 0777), 0);
        // The device spells the folder "sub": the host's "Sub" is found without regard to case.
        ASSERT_EQ(GetFileAttributesW(u"\\APP\\sub\\old.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
        ASSERT_EQ(GetFileAttributesW(u"\\APP\\sub"), FOLDER_FOUND);
    }

public:
    std::string Outside() const { return DeviceDir() + "/outside"; }
    void Rename(const std::string& from, const std::string& to) const
    {
        ASSERT_EQ(rename(HostPath(from).c_str(), HostPath(to).c_str()), 0);
    }
    void Exchange(const std::string& a, const std::string& b) const
    {
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, HostPath(a).c_str(), AT_FDCWD, HostPath(b).c_str(), RENAME_EXCHANGE), 0);
    }
    void LinkOut(const std::string& at, const std::string& target) const
    {
        ASSERT_EQ(symlink(target.c_str(), HostPath(at).c_str()), 0);
    }
    void MakeFolder(const std::string& at) const { ASSERT_EQ(mkdir(HostPath(at).c_str(), 0777), 0); }
    void MakeFile(const std::string& at) const { WriteHostFile(at, "file"); }
    void RemoveSub() const
    {
        ASSERT_EQ(unlink(HostPath("APP/Sub/old.txt").c_str()), 0);
        ASSERT_EQ(rmdir(HostPath("APP/Sub").c_str()), 0);
    }

    // What a new file \APP\sub\new.txt gives: its host path, or the error.
    std::string CreateNew() const
    {
        HANDLE hFile = CreateFileW(u"\\APP\\sub\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return "error " + std::to_string(GetLastError());
        CloseHandle(hFile);
        for (const char* folder : {"APP/Sub", "APP/sub", "APP/SUB", "APP/Other", "APP/Moved"}) {
            if (HostExists(std::string(folder) + "/new.txt"))
                return folder;
        }
        return "nowhere to be seen";
    }
    std::vector<std::string> OutsideNames() const { return ListHostFolder("../outside/Sub"); }
};

// A change between two calls: what \APP\sub then is, and where a new file in it goes.
struct KeptChange {
    const char* name;
    std::function<void(const KeptFolderFixture&)> change;
    DWORD folderAttributes;
    std::string created;
};

void PrintTo(const KeptChange& c, std::ostream* pOut)
{
    *pOut << c.name;
}

const std::string PATH_NOT_FOUND = "error " + std::to_string(ERROR_PATH_NOT_FOUND);

const KeptChange KEPT_CHANGES[] = {
    {"Unchanged", [](const KeptFolderFixture&) {}, FOLDER_FOUND, "APP/Sub"},
    {"Renamed", [](const KeptFolderFixture& t) { t.Rename("APP/Sub", "APP/Moved"); }, NOT_FOUND, PATH_NOT_FOUND},
    {"Removed", [](const KeptFolderFixture& t) { t.RemoveSub(); }, NOT_FOUND, PATH_NOT_FOUND},
    {"ReplacedByAFolder", [](const KeptFolderFixture& t) {
         t.Rename("APP/Sub", "APP/Moved");
         t.MakeFolder("APP/Sub");
     }, FOLDER_FOUND, "APP/Sub"},
    {"SwappedWithAnother", [](const KeptFolderFixture& t) { t.Exchange("APP/Sub", "APP/Other"); }, FOLDER_FOUND, "APP/Sub"},
    {"ReplacedByALinkOut", [](const KeptFolderFixture& t) {
         t.Rename("APP/Sub", "APP/Moved");
         t.LinkOut("APP/Sub", t.Outside() + "/Sub");
     }, NOT_FOUND, PATH_NOT_FOUND},
    {"ParentReplacedByAFolder", [](const KeptFolderFixture& t) {
         t.Rename("APP", "Gone");
         t.MakeFolder("APP");
     }, NOT_FOUND, PATH_NOT_FOUND},
    {"ParentReplacedByALinkOut", [](const KeptFolderFixture& t) {
         t.Rename("APP", "Gone");
         t.LinkOut("APP", t.Outside());
     }, NOT_FOUND, PATH_NOT_FOUND},
    {"EarlierSpellingAdded", [](const KeptFolderFixture& t) { t.MakeFolder("APP/SUB"); }, FOLDER_FOUND, "APP/SUB"},
    {"ExactSpellingAdded", [](const KeptFolderFixture& t) { t.MakeFolder("APP/sub"); }, FOLDER_FOUND, "APP/sub"},
    {"ExactSpellingAddedAsAFile", [](const KeptFolderFixture& t) { t.MakeFile("APP/sub"); },
     FILE_ATTRIBUTE_ARCHIVE, PATH_NOT_FOUND},
};

class KeptFolderTest : public KeptFolderFixture, public testing::WithParamInterface<std::tuple<KeptChange, bool>> {
protected:
    void SetUp() override
    {
        emu::UseFolderWatches(std::get<1>(GetParam()));
        KeptFolderFixture::SetUp();
    }
    void TearDown() override
    {
        emu::UseFolderWatches(true);
        KeptFolderFixture::TearDown();
    }
};

TEST_P(KeptFolderTest, FindsWhatTheHostHasNowAfterAnOutsideChange)
{
    const KeptChange& row = std::get<0>(GetParam());
    row.change(*this);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), row.folderAttributes);
    EXPECT_EQ(CreateNew(), row.created);
    EXPECT_TRUE(OutsideNames().empty());
}

std::string KeptName(const testing::TestParamInfo<std::tuple<KeptChange, bool>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Watched" : "_Stamps");
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptFolderTest, testing::Combine(testing::ValuesIn(KEPT_CHANGES), testing::Bool()),
                         KeptName);

// Deletes the paths of a list that ends with an empty one.
template <size_t N>
int DeleteList(const char16_t (&list)[N])
{
    std::u16string terminated(list, N);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = terminated.c_str();
    return SHFileOperationW(&op);
}

class KeptFolderDeleteTest : public KeptFolderFixture {};

TEST_F(KeptFolderDeleteTest, ADeletedFolderIsGoneForTheNextCallAndTheNextPathOfTheSameCall)
{
    // The second path of the list lies in the folder the first one deletes.
    EXPECT_EQ(DeleteList(u"\\APP\\sub\0\\APP\\sub\\old.txt\0"), static_cast<int>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), NOT_FOUND);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateNew(), PATH_NOT_FOUND);

    ASSERT_TRUE(CreateDirectoryW(u"\\APP\\sub", nullptr));
    EXPECT_EQ(CreateNew(), "APP/sub");
}

TEST_F(KeptFolderDeleteTest, AFolderBelowADeletedOneIsGoneToo)
{
    ASSERT_EQ(DeleteList(u"\\app\0"), 0);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), NOT_FOUND);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateNew(), PATH_NOT_FOUND);
    EXPECT_TRUE(ListHostFolder("").empty());
}

// Folders of one name in different places, and one folder by two spellings, are each kept by
// the names that lead to them.
TEST_F(KeptFolderFixture, EachKeptFolderIsTheOneItsWholePathLeadsTo)
{
    WriteHostFile("APP/Other/Sub/other.txt", "other");
    ASSERT_EQ(GetFileAttributesW(u"\\APP\\Other\\sub\\other.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub\\other.txt"), NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\Other\\sub\\old.txt"), NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"\\app\\SUB\\old.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

    HANDLE hFile = CreateFileW(u"\\APP\\Other\\sub\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    CloseHandle(hFile);
    EXPECT_TRUE(HostExists("APP/Other/Sub/new.txt"));
    EXPECT_FALSE(HostExists("APP/Sub/new.txt"));
}

// Descriptors taken until only a few are left below a small limit, and given back at the end.
class DescriptorShortage {
public:
    explicit DescriptorShortage(int nLeft)
    {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        struct rlimit small = m_limit;
        small.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &small);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(fd);
        for (int i = 0; i < nLeft && !m_taken.empty(); ++i) {
            close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorShortage()
    {
        for (int fd : m_taken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    struct rlimit m_limit = {};
    std::vector<int> m_taken;
};

// The descriptors of this process whose links read so, such as "anon_inode:inotify".
int OpenDescriptorsOf(const std::string& kind)
{
    int nCount = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64] = {};
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 && kind == link)
            ++nCount;
    }
    return nCount;
}

// The host gives a watch queue and the mount table, but no set to look at both: nothing is
// watched and nothing is left open for it, and a change made from outside is still seen.
TEST_F(DeviceTest, WithoutTheSetThatTellsOfChangesNothingIsWatchedAndChangesAreSeen)
{
    WriteHostFile("APP/Sub/old.txt", "old");
    emu::UseFolderWatches(true);
    {
        // The root kept, the watch queue and the mount table take the three left.
        DescriptorShortage shortage(3);
        EXPECT_EQ(GetFileAttributesW(u"\\app\\sub\\old.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    }
    EXPECT_EQ(OpenDescriptorsOf("anon_inode:inotify"), 0);
    EXPECT_EQ(OpenDescriptorsOf("anon_inode:[eventpoll]"), 0);

    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), FOLDER_FOUND);
    ASSERT_EQ(rename(HostPath("APP/Sub").c_str(), HostPath("APP/Moved").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\moved\\old.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// The device closes with folders watched, and opens again on the same folder: the queue is let
// go without a descriptor or a process of it left here, and the new run watches anew.
TEST_F(DeviceTest, ClosingLetsTheWatchQueueGoAndTheNextRunWatchesAgain)
{
    WriteHostFile("APP/Sub/old.txt", "old");
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), FOLDER_FOUND);
    EXPECT_EQ(OpenDescriptorsOf("anon_inode:inotify"), 1);
    ASSERT_TRUE(ReopenDevice());
    EXPECT_EQ(OpenDescriptorsOf("anon_inode:inotify"), 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), FOLDER_FOUND);
    EXPECT_EQ(OpenDescriptorsOf("anon_inode:inotify"), 1);
    ASSERT_EQ(rename(HostPath("APP/Sub").c_str(), HostPath("APP/Moved").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), NOT_FOUND);
}

// Where the host starts no process, the queue is let go here: in a child whose every fork fails,
// the device closes and opens twice, and none of its queues is left open.
TEST_F(DeviceTest, WithoutAProcessToLetTheQueueGoItIsClosedAllTheSame)
{
    WriteHostFile("APP/Sub/old.txt", "old");
    EXPECT_EQ(GetFileAttributesW(u"\\APP\\sub"), FOLDER_FOUND);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sock_filter rules[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        };
        struct sock_fprog filter = {static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            _exit(2);
        bool bClosed = fork() < 0 && ReopenDevice() && OpenDescriptorsOf("anon_inode:inotify") == 0 &&
                       GetFileAttributesW(u"\\APP\\sub") == FOLDER_FOUND &&
                       OpenDescriptorsOf("anon_inode:inotify") == 1 && ReopenDevice() &&
                       OpenDescriptorsOf("anon_inode:inotify") == 0;
        _exit(bClosed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A card is mounted onto its empty folder while the device looks at it, and pulled again: the
// kept folder and its listing see both, though no watch of the folder tells of a mount.
class CardMountTest : public DeviceTest {
protected:
    // The namespace is entered before the device is opened, as a process that mounts is in it
    // from its start.
    void SetUp() override
    {
        SKIP_WITHOUT_MOUNT_NAMESPACE();
        DeviceTest::SetUp();
    }
};

TEST_F(CardMountTest, ACardMountedOntoAKeptFolderIsSeenAndSoIsItsUnmount)
{
    MakeHostFolder("SDMMC");
    EXPECT_EQ(GetFileAttributesW(u"\\SDMMC\\QAVApp.msk"), NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"\\sdmmc\\qavapp.msk"), NOT_FOUND);
    std::string why;
    ASSERT_TRUE(MountTmpfs(HostPath("SDMMC"), 64, &why)) << why;
    WriteHostFile("SDMMC/QAVApp.msk", "package");

    EXPECT_EQ(GetFileAttributesW(u"\\sdmmc\\qavapp.msk"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(Unmount(HostPath("SDMMC")));
    EXPECT_EQ(GetFileAttributesW(u"\\sdmmc\\qavapp.msk"), NOT_FOUND);
}

}  // namespace
