// Attributes and times as the device reports them, kept on the host where host tools see them
// (read-only as permission bits, the rest in extended attributes), and new folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

const DWORD HIDDEN_SYSTEM = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct AttributeCase {
    bool bFolder;
    DWORD set;
    DWORD reported;
    bool bHostWritable;
};

class AttributeTest : public DeviceTest, public testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeTest, ReportsWhatWasSet)
{
    const AttributeCase& c = GetParam();
    if (c.bFolder)
        MakeHostFolder("ResidentFlash2/APP/node");
    else
        WriteHostFile("ResidentFlash2/APP/node", "x");

    // Names are looked up without regard to case: the node was made as APP/node, and the host path
    // below uses that exact spelling.
    ASSERT_TRUE(SetFileAttributesW(u"\\ResidentFlash2\\app\\NODE", c.set));
    EXPECT_EQ(GetFileAttributesW(u"\\ResidentFlash2\\APP\\node"), c.reported);
    struct stat st;
    ASSERT_EQ(stat(HostPath("ResidentFlash2/APP/node").c_str(), &st), 0);
    // For a file, read-only is held as a missing owner write permission.
    EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.bHostWritable);
}

// NORMAL stands for no other bit: on a file, 0 reads back as NORMAL, and NORMAL given with others
// is dropped. The directory bit follows what the node is, so setting it on a file has no effect
// and a folder reports it even when NORMAL was set.
INSTANTIATE_TEST_SUITE_P(Bits, AttributeTest, testing::Values(
    AttributeCase{false, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, true},
    AttributeCase{false, 0, FILE_ATTRIBUTE_NORMAL, true},
    AttributeCase{false, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY, false},
    AttributeCase{false, HIDDEN_SYSTEM, HIDDEN_SYSTEM, true},
    AttributeCase{false, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL,
                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, false},
    AttributeCase{false, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN, true},
    // A read-only folder stays writable on the host: on the device it still takes new files.
    AttributeCase{true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
                  FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
    AttributeCase{true, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY, true}));

class FileAttributesTest : public DeviceTest {};

TEST_F(FileAttributesTest, HostNodesWithoutStoredBitsReportAsNewOnes)
{
    // Written straight to the host, so there is no stored value to read; the third argument makes
    // b.txt read-only there. A file then counts as archived, and a folder has no bit but its own.
    WriteHostFile("a.txt", "x");
    WriteHostFile("b.txt", "x", true);
    MakeHostFolder("folder");
    EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"\\b.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesW(u"\\folder"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileAttributesTest, KeepsTheBitsInExtendedAttributes)
{
    WriteHostFile("a.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(u"\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    char value[32] = {};
    // getxattr adds no terminator. The buffer is zeroed and one byte is held back, so the value
    // read is a C string for strtoul.
    ssize_t n = getxattr(HostPath("a.txt").c_str(), "user.ce.attributes", value, sizeof value - 1);
    ASSERT_GT(n, 0);
    // Base 0 takes a 0x prefix. Hidden alone is stored: the read-only bit given with it went into
    // the file's permissions instead.
    EXPECT_EQ(strtoul(value, nullptr, 0), FILE_ATTRIBUTE_HIDDEN);

    // A read-only folder takes new files, and its read-only flag is not a host permission.
    MakeHostFolder("folder");
    ASSERT_TRUE(SetFileAttributesW(u"\\folder", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CreateDirectoryW(u"\\folder\\sub", nullptr));
}

struct NewFileCase {
    DWORD asked;
    DWORD reported;
    const char* stored;    // the extended attribute's value; nullptr: none
};

class NewFileAttributeTest : public DeviceTest, public testing::WithParamInterface<NewFileCase> {};

// A new file given no bit but the archive bit stores nothing, since that is what a file with
// nothing stored reports; replacing a file stores what it asked for over what was there.
TEST_P(NewFileAttributeTest, StoresOnlyWhatANewFileWouldNotReportWithout)
{
    const NewFileCase& c = GetParam();
    // The order matters: the second round replaces the file that the first one made, and
    // CREATE_NEW would fail on a file already there.
    for (DWORD disposition : {DWORD(CREATE_NEW), DWORD(CREATE_ALWAYS)}) {
        SCOPED_TRACE(disposition == CREATE_NEW ? "new" : "replaced");
        if (disposition == CREATE_ALWAYS) {
            // Gives the old file bits that the replacement must overwrite, and takes away the
            // read-only flag which the last row's first round left on it.
            ASSERT_TRUE(SetFileAttributesW(u"\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        }
        HANDLE hFile = CreateFileW(u"\\a.txt", GENERIC_WRITE, 0, nullptr, disposition, c.asked, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        // Asked while the handle is open, and again below by a search after it is closed.
        EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), c.reported);
        CloseHandle(hFile);

        WIN32_FIND_DATAW data;
        FindClose(FindFirstFileW(u"\\a.txt", &data));
        EXPECT_EQ(data.dwFileAttributes, c.reported);
        char value[32] = {};
        ssize_t n = getxattr(HostPath("a.txt").c_str(), "user.ce.attributes", value, sizeof value - 1);
        if (disposition == CREATE_NEW && c.stored == nullptr) {
            EXPECT_LT(n, 0) << value;
        } else {
            // A row with nothing stored for a new file expects 0x20, the archive bit, after a
            // replacement: the old value for hidden and system has to be overwritten, as leaving
            // it would keep those bits.
            EXPECT_STREQ(value, c.stored ? c.stored : "0x00000020");
        }
    }
}

// Archive is 0x20 and hidden 0x02, giving 0x22 for the fourth row. Read-only is reported but is
// not in the stored value, which stays 0x20.
INSTANTIATE_TEST_SUITE_P(Asked, NewFileAttributeTest, testing::Values(
    NewFileCase{0, FILE_ATTRIBUTE_ARCHIVE, nullptr},
    NewFileCase{FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE, nullptr},
    NewFileCase{FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE, nullptr},
    NewFileCase{FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, "0x00000022"},
    NewFileCase{FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, "0x00000020"}));

TEST_F(FileAttributesTest, SetsNoAttributesOnWhatIsNotThere)
{
    // A missing file in an existing folder gives one error, a missing folder on the way the other;
    // GetLastError must be read right after each call.
    EXPECT_FALSE(SetFileAttributesW(u"\\missing.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetFileAttributesW(u"\\missing\\a.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

FILETIME Time(uint64_t nTicks)
{
    return FILETIME{static_cast<DWORD>(nTicks), static_cast<DWORD>(nTicks >> 32)};
}

uint64_t Ticks(const FILETIME& ft)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// 2021-03-04 05:06:07.1234567 UTC and two later moments, to 100 ns.
const uint64_t CREATED = 132592131671234567ULL;
// One hour and one tick later. The odd ticks here and below expose a time rounded to seconds or
// microseconds, and three different values expose times that were swapped.
const uint64_t ACCESSED = CREATED + 10000000ULL * 3600 + 1;
const uint64_t WRITTEN = CREATED + 10000000ULL * 60 + 9;
const int64_t SECONDS_1601_TO_1970 = 11644473600LL;

TEST_F(FileAttributesTest, TimesGoToTheHostAndComeBackTo100Nanoseconds)
{
    MakeHostFolder("ResidentFlash2");
    HANDLE hFile = CreateFileW(u"\\ResidentFlash2\\t.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME created = Time(CREATED), accessed = Time(ACCESSED), written = Time(WRITTEN);
    ASSERT_TRUE(SetFileTime(hFile, &created, &accessed, &written));
    // A null time leaves that time alone.
    FILETIME later = Time(WRITTEN + 50);
    ASSERT_TRUE(SetFileTime(hFile, nullptr, nullptr, &later));
    // Times set through the handle stay as set while it reads and writes.
    ASSERT_TRUE(WriteFile(hFile, "12345", 5, nullptr, nullptr));
    char buffer[8];
    // Back to the start: after the write the position is 5, and a read from there would return
    // nothing. The read must not move the access time that was set.
    SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(hFile, buffer, sizeof buffer, nullptr, nullptr));
    ASSERT_TRUE(CloseHandle(hFile));

    WIN32_FIND_DATAW data;
    // Searched for as T.BIN but reported as t.bin, the spelling it was created with.
    HANDLE hFind = FindFirstFileW(u"\\ResidentFlash2\\T.BIN", &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
    EXPECT_EQ(Ticks(data.ftCreationTime), CREATED);
    EXPECT_EQ(Ticks(data.ftLastAccessTime), ACCESSED);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), WRITTEN + 50);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(std::u16string(data.cFileName), u"t.bin");

    struct stat st;
    ASSERT_EQ(stat(HostPath("ResidentFlash2/t.bin").c_str(), &st), 0);
    // Ticks are cut to whole seconds and moved from the 1601 epoch to the 1970 one; the rest,
    // 1234626 ticks of 100 ns, is 123462600 ns.
    EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>((WRITTEN + 50) / 10000000 - SECONDS_1601_TO_1970));
    EXPECT_EQ(st.st_mtim.tv_nsec, static_cast<long>((WRITTEN + 50) % 10000000 * 100));
}

TEST_F(FileAttributesTest, ANewFileIsCreatedNowAndKeepsThatTimeWhenReplaced)
{
    MakeHostFolder("ResidentFlash2");
    HANDLE hFile = CreateFileW(u"\\ResidentFlash2\\t.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    FILETIME created = Time(CREATED);
    // A creation time far from now tells a kept time from a fresh one when the file is replaced.
    ASSERT_TRUE(SetFileTime(hFile, &created, nullptr, nullptr));
    CloseHandle(hFile);
    // CREATE_ALWAYS on an existing name empties the file but keeps its creation time; the new
    // attributes are taken, with the archive bit added.
    hFile = CreateFileW(u"\\ResidentFlash2\\t.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_SYSTEM, nullptr);
    CloseHandle(hFile);

    WIN32_FIND_DATAW data;
    FindClose(FindFirstFileW(u"\\ResidentFlash2\\t.bin", &data));
    EXPECT_EQ(Ticks(data.ftCreationTime), CREATED);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

struct FolderCase {
    const char16_t* path;
    BOOL bMade;
    DWORD error;
};

class CreateDirectoryTest : public DeviceTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(CreateDirectoryTest, MakesOneFolderWhereItsParentIs)
{
    // Makes the parent folders too. Each row starts from this tree, which is why Config is absent
    // for the row that asks for Config\Sub, though another row makes it.
    WriteHostFile("ResidentFlash2/APP/a.ini", "a");
    EXPECT_EQ(CreateDirectoryW(GetParam().path, nullptr), GetParam().bMade);
    if (GetParam().bMade) {
        EXPECT_EQ(GetFileAttributesW(GetParam().path), FILE_ATTRIBUTE_DIRECTORY);
    } else {
        EXPECT_EQ(GetLastError(), GetParam().error);
    }
}

// A path without a leading backslash starts at the root, and a closing backslash is ignored. Names
// match whatever their case, and a file in the way counts as existing. An absent parent and a
// parent that is a file give the same error.
INSTANTIATE_TEST_SUITE_P(Folders, CreateDirectoryTest, testing::Values(
    FolderCase{u"\\ResidentFlash2\\APP\\Config", TRUE, 0},
    FolderCase{u"ResidentFlash2\\app\\config\\", TRUE, 0},
    FolderCase{u"\\ResidentFlash2\\app", FALSE, ERROR_ALREADY_EXISTS},
    FolderCase{u"\\ResidentFlash2\\APP\\A.INI", FALSE, ERROR_ALREADY_EXISTS},
    FolderCase{u"\\", FALSE, ERROR_ALREADY_EXISTS},
    FolderCase{u"\\ResidentFlash2\\APP\\Config\\Sub", FALSE, ERROR_PATH_NOT_FOUND},
    FolderCase{u"\\ResidentFlash2\\APP\\a.ini\\Sub", FALSE, ERROR_PATH_NOT_FOUND},
    FolderCase{u"\\ResidentFlash2\\A|B", FALSE, ERROR_INVALID_NAME}));

// What a new file's handle does before the file is searched for, while it is still open and
// after it is closed; the creation time is the moment it was made unless the handle set one.
struct CreationCase {
    const char* name;
    std::function<void(HANDLE)> use;
    bool bSetTime;                 // the handle set CREATED as the creation time
};

class NewFileCreationTest : public DeviceTest, public testing::WithParamInterface<CreationCase> {};

uint64_t NowTicks()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds are moved to the 1601 epoch before they become 100 ns ticks: 1.5 s after 1970 gives
    // (1 + 11644473600) * 10000000 + 5000000.
    return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000 + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

uint64_t FoundCreation()
{
    // Zeroed so that a failed search yields 0, which no row accepts.
    WIN32_FIND_DATAW data = {};
    FindClose(FindFirstFileW(u"\\new.bin", &data));
    return Ticks(data.ftCreationTime);
}

TEST_P(NewFileCreationTest, IsCreatedWhenItWasMadeUnlessTheHandleSaysOtherwise)
{
    uint64_t nBefore = NowTicks();
    HANDLE hFile = CreateFileW(u"\\new.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    uint64_t nAfter = NowTicks();
    GetParam().use(hFile);
    // A second after its making, within the host clock's coarse tick.
    const uint64_t SLACK = 10000000;
    // Open comes first, since the second round closes the handle for good.
    for (bool bOpen : {true, false}) {
        if (!bOpen) {
            CloseHandle(hFile);
        }
        uint64_t nCreation = FoundCreation();
        if (GetParam().bSetTime) {
            EXPECT_EQ(nCreation, CREATED) << (bOpen ? "open" : "closed");
        } else {
            EXPECT_GE(nCreation + SLACK, nBefore) << (bOpen ? "open" : "closed");
            EXPECT_LE(nCreation, nAfter + SLACK) << (bOpen ? "open" : "closed");
        }
    }
}

// LastWriteSet uses a time well in the past: a creation time derived from the last write would
// fall far before nBefore. In the last row the creation time is set after data was written, and
// must hold through the close.
INSTANTIATE_TEST_SUITE_P(Uses, NewFileCreationTest, testing::Values(
    CreationCase{"Nothing", [](HANDLE) {}, false},
    CreationCase{"Written", [](HANDLE h) { DWORD n; WriteFile(h, "x", 1, &n, nullptr); }, false},
    CreationCase{"LastWriteSet", [](HANDLE h) { FILETIME ft = Time(WRITTEN); SetFileTime(h, nullptr, nullptr, &ft); }, false},
    CreationCase{"CreationSet", [](HANDLE h) { FILETIME ft = Time(CREATED); SetFileTime(h, &ft, nullptr, nullptr); }, true},
    CreationCase{"WrittenThenCreationSet", [](HANDLE h) {
        DWORD n;
        WriteFile(h, "x", 1, &n, nullptr);
        FILETIME ft = Time(CREATED);
        SetFileTime(h, &ft, nullptr, nullptr);
    }, true}),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// A folder's attributes asked for again and again, while the device and the host change the
// folder and what is in it: each answer is what the folder holds at that moment.
struct FolderStep {
    const char* what;
    std::function<void(const std::string& hostFolder)> step;
    DWORD expected;
};

void StoreOnHost(const std::string& hostFolder, const char* value)
{
    // Flags of 0 create the attribute or replace it, and strlen leaves the terminator out of the
    // stored value.
    lsetxattr(hostFolder.c_str(), "user.ce.attributes", value, strlen(value), 0);
}

TEST_F(FileAttributesTest, AFoldersAttributesFollowEveryChange)
{
    const DWORD FOLDER = FILE_ATTRIBUTE_DIRECTORY;
    // Steps build on each other, so their order counts. The host's 0x00000004 is the system bit
    // and replaces hidden instead of joining it; making files or folders inside leaves the bits as
    // they were. An answer remembered from an earlier step would fail where the host changes the
    // attribute, since no device call announces it.
    const FolderStep steps[] = {
        {"nothing", [](const std::string&) {}, FOLDER},
        {"set by the device", [](const std::string&) { SetFileAttributesW(u"\\dir", FILE_ATTRIBUTE_HIDDEN); },
         FOLDER | FILE_ATTRIBUTE_HIDDEN},
        {"a file made in it", [](const std::string&) {
             CloseHandle(CreateFileW(u"\\dir\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
         }, FOLDER | FILE_ATTRIBUTE_HIDDEN},
        {"a folder made in it", [](const std::string&) { CreateDirectoryW(u"\\DIR\\sub", nullptr); },
         FOLDER | FILE_ATTRIBUTE_HIDDEN},
        {"set by the host", [](const std::string& host) { StoreOnHost(host, "0x00000004"); },
         FOLDER | FILE_ATTRIBUTE_SYSTEM},
        {"a file made in it by the host", [](const std::string& host) { close(creat((host + "/h.txt").c_str(), 0644)); },
         FOLDER | FILE_ATTRIBUTE_SYSTEM},
        {"cleared by the host", [](const std::string& host) { lremovexattr(host.c_str(), "user.ce.attributes"); },
         FOLDER},
        {"set by the device again", [](const std::string&) { SetFileAttributesW(u"\\dir", FILE_ATTRIBUTE_READONLY); },
         FOLDER | FILE_ATTRIBUTE_READONLY},
    };
    MakeHostFolder("dir");
    for (const FolderStep& step : steps) {
        step.step(HostPath("dir"));
        // Asked by two spellings, one with a closing backslash and one in another case, which must
        // agree after every step.
        EXPECT_EQ(GetFileAttributesW(u"\\dir\\"), step.expected) << step.what;
        EXPECT_EQ(GetFileAttributesW(u"\\Dir"), step.expected) << step.what;
    }
}

}  // namespace
