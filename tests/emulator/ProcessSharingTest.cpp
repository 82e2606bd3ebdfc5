// Sharing between two processes on one device, as between two programs on the device: a file
// held without sharing is refused to the other process's open, copy and delete.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// Each case opens one file in the test process, then has a forked child open, copy or delete it
// and compares the child's error code with the expected one. Small helpers turn each call into
// such a code, which travels back as the child's exit status. Where a refusal is expected, the
// same call runs again after the first handle is closed and must then succeed.
const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;
const int CHILD_WAIT_MS = 5000;
// An exit status carries eight bits, so 255 is the largest value the parent can read.
// ERROR_SHARING_VIOLATION (32) fits below it.
const int CHILD_FAILED = 255;

DWORD Opened(DWORD dwAccess, DWORD dwShare, DWORD dwDisposition = OPEN_EXISTING)
{
    HANDLE hFile = CreateFileW(u"\\SDMMC\\QAVApp.msk", dwAccess, dwShare, nullptr, dwDisposition, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(hFile);
    return ERROR_SUCCESS;
}

DWORD Copied(LPCWSTR pszSource, LPCWSTR pszDestination)
{
    // FALSE allows an existing destination to be overwritten, so a refused copy over the held file
    // comes from sharing and not from the file being there.
    return CopyFileW(pszSource, pszDestination, FALSE) ? ERROR_SUCCESS : GetLastError();
}

DWORD Deleted()
{
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    // pFrom is a list of names closed by an empty one: the written \0 and the literal's own
    // terminator make the two nulls. The folder is named, so the held file inside it must stop the
    // delete.
    op.pFrom = u"\\SDMMC\0";
    // SHFileOperationW returns its error code itself, so GetLastError is not asked.
    return static_cast<DWORD>(SHFileOperationW(&op));
}

struct SharingCase {
    const char* name;
    DWORD dwHeldAccess;           // the first process's handle on \SDMMC\QAVApp.msk
    DWORD dwHeldShare;
    std::function<DWORD()> other; // what the second process does; its error code
    DWORD expected;
};

void PrintTo(const SharingCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ProcessSharingTest : public DeviceTest, public testing::WithParamInterface<SharingCase> {
protected:
    // Runs the other process's call on a device of its own in a child process: its error code.
    DWORD InAnotherProcess(const std::function<DWORD()>& call)
    {
        pid_t pid = fork();
        if (pid == 0) {
            // The child opens the device again instead of working on the state copied by fork, so
            // the two sides meet as separate processes.
            int nCode = ReopenDevice() ? static_cast<int>(call()) : CHILD_FAILED;
            // A code such as 1223 would reach the parent as 199, so it is replaced by 255. _exit
            // skips the exit handlers and output buffers inherited from the test process.
            _exit(nCode < CHILD_FAILED ? nCode : CHILD_FAILED);
        }
        int nStatus = 0;
        // waitpid returns 0 while the child still runs. Each round sleeps at least 1 ms, so a
        // hanging child is given at least five seconds.
        for (int i = 0; i < CHILD_WAIT_MS && waitpid(pid, &nStatus, WNOHANG) == 0; ++i)
            usleep(1000);
        // A child already collected by the loop no longer exists, so signal 0 fails; success means
        // the time ran out.
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
            ADD_FAILURE() << "the other process hung";
        }
        return WIFEXITED(nStatus) ? static_cast<DWORD>(WEXITSTATUS(nStatus)) : CHILD_FAILED;
    }
};

TEST_P(ProcessSharingTest, RefusesWhatTheHolderDoesNotShare)
{
    const SharingCase& c = GetParam();
    WriteHostFile("SDMMC/QAVApp.msk", "package");
    WriteHostFile("other.txt", "other");
    HANDLE hHeld = CreateFileW(u"\\SDMMC\\QAVApp.msk", c.dwHeldAccess, c.dwHeldShare, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);

    EXPECT_EQ(InAnotherProcess(c.other), c.expected);
    EXPECT_TRUE(CloseHandle(hHeld));
    if (c.expected == ERROR_SHARING_VIOLATION) {
        // Checked before the second call, which may replace or delete the file. A refused
        // CREATE_ALWAYS must not have emptied it.
        EXPECT_EQ(ReadHostFile("SDMMC/QAVApp.msk"), "package");
        // Once the holder lets go, the other process gets through.
        EXPECT_EQ(InAnotherProcess(c.other), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

// Sharing is tested in both directions. In UnsharedOpenOfAFileReadElsewhere the holder permits
// reading, but the newcomer shares nothing while the holder has read access, so the open still
// fails.
INSTANTIATE_TEST_SUITE_P(Calls, ProcessSharingTest, testing::Values(
    SharingCase{"ReadOfAnUnsharedFile", READ_WRITE, 0, [] { return Opened(GENERIC_READ, FILE_SHARE_READ); }, ERROR_SHARING_VIOLATION},
    SharingCase{"WriteOfAnUnsharedFile", READ_WRITE, 0, [] { return Opened(READ_WRITE, 0); }, ERROR_SHARING_VIOLATION},
    SharingCase{"ReplaceOfAnUnsharedFile", GENERIC_READ, 0, [] { return Opened(GENERIC_WRITE, 0, CREATE_ALWAYS); }, ERROR_SHARING_VIOLATION},
    SharingCase{"ReadOfAFileSharedForReading", GENERIC_READ, FILE_SHARE_READ, [] { return Opened(GENERIC_READ, FILE_SHARE_READ); }, ERROR_SUCCESS},
    SharingCase{"UnsharedOpenOfAFileReadElsewhere", GENERIC_READ, FILE_SHARE_READ, [] { return Opened(GENERIC_READ, 0); }, ERROR_SHARING_VIOLATION},
    SharingCase{"CopyFromAnUnsharedFile", READ_WRITE, 0, [] { return Copied(u"\\SDMMC\\QAVApp.msk", u"\\copy.msk"); }, ERROR_SHARING_VIOLATION},
    SharingCase{"CopyFromAFileSharedForReading", GENERIC_READ, FILE_SHARE_READ, [] { return Copied(u"\\SDMMC\\QAVApp.msk", u"\\copy.msk"); }, ERROR_SUCCESS},
    SharingCase{"CopyOverAnOpenFile", GENERIC_READ, FILE_SHARE_READ, [] { return Copied(u"\\other.txt", u"\\SDMMC\\QAVApp.msk"); }, ERROR_SHARING_VIOLATION},
    SharingCase{"DeleteOfAnOpenFile", GENERIC_READ, FILE_SHARE_READ, Deleted, ERROR_SHARING_VIOLATION}),
    [](const testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

}  // namespace
