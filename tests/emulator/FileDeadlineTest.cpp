// A deadline that passes while the device works on files is noticed at its next file call, so
// that a timeout inside the installation ends the run there.
#include <functional>
#include <ostream>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// One file call to be made once the deadline has passed. The handle given to it is \APP\f.txt,
// open for reading and writing; calls that work by path, or on purpose on a bad handle, ignore it.
struct DeadlineCase {
    const char* name;
    std::function<void(HANDLE hFile)> call;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const DeadlineCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class FileDeadlineTest : public DeviceTest, public testing::WithParamInterface<DeadlineCase> {
protected:
    // The handler set in the test body refers to a local that is gone by now, so the window system
    // is reset before the device is taken down.
    void TearDown() override
    {
        emu::ResetWindowSystem();
        DeviceTest::TearDown();
    }
};

TEST_P(FileDeadlineTest, NoticesAPassedDeadlineAtTheNextCall)
{
    WriteHostFile("APP/f.txt", "contents");
    // Opened before the deadline is set, so that this call cannot be the one that notices it.
    HANDLE hFile = CreateFileW(u"\\APP\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    int nNoticed = 0;
    emu::SetDeadlineHandler([&nNoticed] { ++nNoticed; });
    emu::SetDeadline(emu::DeviceClock::NowMs() + 10);
    // Waits exactly up to the deadline. The count must still be 0 afterwards: time passing alone
    // does not run the handler, a call has to.
    emu::DeviceClock::Wait(10);
    EXPECT_EQ(nNoticed, 0);

    GetParam().call(hFile);
    // Exactly 1, even for the case that makes two file calls, FindFirstFileW and then FindClose.
    EXPECT_EQ(nNoticed, 1);
    CloseHandle(hFile);
}

class RealDeadlineTest : public DeviceTest {
protected:
    // The choice of clock is not tied to a fixture object, so the virtual one is put back here;
    // otherwise later tests would run on real time.
    void TearDown() override
    {
        emu::ResetWindowSystem();
        emu::DeviceClock::UseVirtual();
        DeviceTest::TearDown();
    }
};

// On the real clock too: a deadline a minute away is not reached, one that has just passed is
// noticed at the next call. The rough clock that tells the first is at most a tick behind.
TEST_F(RealDeadlineTest, IsNoticedOnlyOnceItHasPassed)
{
    emu::DeviceClock::UseReal();
    emu::DeviceClock::Wait(300);
    // Read before the exact clock it is compared with, so that time passing between the two reads
    // cannot break the comparison. After a wait of 300 ms, the bound of 250 leaves 50 ms for the
    // lag.
    uint64_t nRoughMs = emu::DeviceClock::RoughNowMs();
    EXPECT_LE(nRoughMs, emu::DeviceClock::NowMs());
    EXPECT_GE(nRoughMs, 250u);
    int nNoticed = 0;
    emu::SetDeadlineHandler([&nNoticed] { ++nNoticed; });
    emu::SetDeadline(emu::DeviceClock::NowMs() + 60000);
    GetFileAttributesW(u"\\APP");
    EXPECT_EQ(nNoticed, 0);

    // Replaces the deadline a minute away with the present moment; the handler set above stays in
    // force and is run by the next call.
    emu::SetDeadline(emu::DeviceClock::NowMs());
    GetFileAttributesW(u"\\APP");
    EXPECT_EQ(nNoticed, 1);
}

// Targets for the lambdas below, which capture nothing. What the calls store here is not checked.
BYTE g_abBuffer[4];
DWORD g_dwDone;
WIN32_FIND_DATAW g_findData;
const FILETIME TIME = {1, 1};

// The handle cases for CloseHandle, FindNextFileW and FindClose pass INVALID_HANDLE_VALUE: a call
// that fails must notice the deadline too, and the test's own file stays open for the test to
// close.
INSTANTIATE_TEST_SUITE_P(Calls, FileDeadlineTest, testing::Values(
    DeadlineCase{"CreateFileW", [](HANDLE) { CreateFileW(u"\\APP\\g.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr); }},
    DeadlineCase{"ReadFile", [](HANDLE h) { ReadFile(h, g_abBuffer, sizeof g_abBuffer, &g_dwDone, nullptr); }},
    DeadlineCase{"WriteFile", [](HANDLE h) { WriteFile(h, "x", 1, &g_dwDone, nullptr); }},
    DeadlineCase{"SetFilePointer", [](HANDLE h) { SetFilePointer(h, 1, nullptr, FILE_BEGIN); }},
    DeadlineCase{"SetFileTime", [](HANDLE h) { SetFileTime(h, &TIME, &TIME, &TIME); }},
    DeadlineCase{"CloseHandle", [](HANDLE) { CloseHandle(INVALID_HANDLE_VALUE); }},
    DeadlineCase{"GetFileAttributesW", [](HANDLE) { GetFileAttributesW(u"\\APP"); }},
    DeadlineCase{"SetFileAttributesW", [](HANDLE) { SetFileAttributesW(u"\\APP", FILE_ATTRIBUTE_HIDDEN); }},
    DeadlineCase{"CreateDirectoryW", [](HANDLE) { CreateDirectoryW(u"\\New", nullptr); }},
    DeadlineCase{"CopyFileW", [](HANDLE) { CopyFileW(u"\\APP\\f.txt", u"\\copy.txt", FALSE); }},
    DeadlineCase{"FindFirstFileW", [](HANDLE) { FindClose(FindFirstFileW(u"\\APP\\*", &g_findData)); }},
    DeadlineCase{"FindNextFileW", [](HANDLE) { FindNextFileW(INVALID_HANDLE_VALUE, &g_findData); }},
    DeadlineCase{"FindClose", [](HANDLE) { FindClose(INVALID_HANDLE_VALUE); }},
    DeadlineCase{"SHFileOperationW", [](HANDLE) {
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        // The list of names ends with an empty one, so two terminators are needed: the one written
        // here and the literal's own. The name does not exist, so nothing is deleted.
        op.pFrom = u"\\missing\0";
        SHFileOperationW(&op);
    }}),
    [](const testing::TestParamInfo<DeadlineCase>& info) { return std::string(info.param.name); });

}  // namespace
