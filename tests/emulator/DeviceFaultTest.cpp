// Device calls failed on purpose: the chosen call gives its own failure result and the chosen
// error, and does nothing; the calls around it go on as usual.
#include <functional>
#include <ostream>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

using emu::DeviceCall;
using emu::DeviceFault;
using emu::DeviceFaults;

class DeviceFaultTest : public DeviceTest {
protected:
    std::string RegistryText() const override
    {
        return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\OEM\\ShellEx]\n\"A\"=\"1\"\n";
    }
};

class FailedCallTest;

// One call of each kind the installation makes, failed: what it returns, what it leaves.
struct FailedCallCase {
    const char* name;
    DeviceCall call;
    DWORD dwError;
    // Makes the call and returns whether it failed with dwError as the call reports errors.
    std::function<bool(FailedCallTest&, DWORD)> failsWith;
    // Whether the device is as before the call.
    std::function<bool(FailedCallTest&)> unchanged;
};

void PrintTo(const FailedCallCase& row, std::ostream* os) { *os << row.name; }

class FailedCallTest : public DeviceFaultTest, public testing::WithParamInterface<FailedCallCase> {
public:
    bool Exists(const std::string& path) const { return HostExists(path); }
    std::string Read(const std::string& path) const { return ReadHostFile(path); }
};

TEST_P(FailedCallTest, GivesItsFailureAndChangesNothing)
{
    WriteHostFile("APP/old.txt", "old");
    WriteHostFile("SDMMC/FactoryConfig.xml", "<x/>");
    DeviceFaults::Add(DeviceFault{GetParam().call, 0, GetParam().dwError});

    EXPECT_TRUE(GetParam().failsWith(*this, GetParam().dwError));
    EXPECT_TRUE(GetParam().unchanged(*this));
    EXPECT_EQ(DeviceFaults::Count(GetParam().call), 1u);
}

bool LastErrorIs(bool bFailed, DWORD dwError)
{
    return bFailed && GetLastError() == dwError;
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedCallTest, testing::Values(
    FailedCallCase{"CreateFileW", DeviceCall::CreateFile, ERROR_DISK_FULL,
                   [](FailedCallTest&, DWORD e) {
                       return LastErrorIs(CreateFileW(u"\\APP\\new.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                      CREATE_ALWAYS, 0, nullptr) == INVALID_HANDLE_VALUE, e);
                   },
                   [](FailedCallTest& t) { return !t.Exists("APP/new.txt"); }},
    FailedCallCase{"CreateDirectoryW", DeviceCall::CreateDirectory, ERROR_ACCESS_DENIED,
                   [](FailedCallTest&, DWORD e) { return LastErrorIs(!CreateDirectoryW(u"\\APP\\sub", nullptr), e); },
                   [](FailedCallTest& t) { return !t.Exists("APP/sub"); }},
    FailedCallCase{"GetFileAttributesW", DeviceCall::GetFileAttributes, ERROR_PATH_NOT_FOUND,
                   [](FailedCallTest&, DWORD e) {
                       return LastErrorIs(GetFileAttributesW(u"\\APP") == INVALID_FILE_ATTRIBUTES, e);
                   },
                   [](FailedCallTest&) { return true; }},
    FailedCallCase{"SHFileOperationW", DeviceCall::ShellFileOperation, ERROR_SHARING_VIOLATION,
                   [](FailedCallTest&, DWORD e) {
                       WCHAR szFrom[] = u"\\APP\0";
                       SHFILEOPSTRUCTW op = {};
                       op.wFunc = FO_DELETE;
                       op.pFrom = szFrom;
                       return SHFileOperationW(&op) == static_cast<int>(e);
                   },
                   [](FailedCallTest& t) { return t.Read("APP/old.txt") == "old"; }},
    FailedCallCase{"CopyFileW", DeviceCall::CopyFile, ERROR_DISK_FULL,
                   [](FailedCallTest&, DWORD e) {
                       return LastErrorIs(!CopyFileW(u"SDMMC\\FactoryConfig.xml", u"APP\\FactoryConfig.xml", FALSE), e);
                   },
                   [](FailedCallTest& t) { return !t.Exists("APP/FactoryConfig.xml"); }},
    FailedCallCase{"RegDeleteKeyW", DeviceCall::RegDeleteKey, ERROR_ACCESS_DENIED,
                   [](FailedCallTest&, DWORD e) { return RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\ShellEx") == LONG(e); },
                   [](FailedCallTest&) { return emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\ShellEx"); }},
    FailedCallCase{"RegOpenKeyExW", DeviceCall::RegOpenKey, ERROR_FILE_NOT_FOUND,
                   [](FailedCallTest&, DWORD e) {
                       HKEY hKey = reinterpret_cast<HKEY>(1);
                       return RegOpenKeyExW(HKEY_CURRENT_USER, u"OEM", 0, KEY_READ, &hKey) == LONG(e) && !hKey;
                   },
                   [](FailedCallTest&) { return true; }},
    FailedCallCase{"LoadLibraryW", DeviceCall::LoadLibrary, ERROR_MOD_NOT_FOUND,
                   [](FailedCallTest&, DWORD e) { return LastErrorIs(LoadLibraryW(u"coredll.dll") == nullptr, e); },
                   [](FailedCallTest&) { return GetModuleHandleW(u"coredll.dll") == nullptr; }}),
    [](const testing::TestParamInfo<FailedCallCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceFaultTest, OnlyTheNthCallOfItsKindFails)
{
    WriteHostFile("APP/f.txt", "0123456789");
    HANDLE hFile = CreateFileW(u"\\APP\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    DeviceFaults::Add(DeviceFault{DeviceCall::ReadFile, 2, ERROR_READ_FAULT});

    char buffer[4];
    DWORD dwRead = 99;
    EXPECT_TRUE(ReadFile(hFile, buffer, 4, &dwRead, nullptr));
    EXPECT_EQ(dwRead, 4u);
    EXPECT_FALSE(ReadFile(hFile, buffer, 4, &dwRead, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_READ_FAULT));
    EXPECT_EQ(dwRead, 0u);
    EXPECT_TRUE(ReadFile(hFile, buffer, 4, &dwRead, nullptr));
    EXPECT_EQ(std::string(buffer, dwRead), "4567") << "the failed read did not move the position";
    EXPECT_EQ(DeviceFaults::Count(DeviceCall::ReadFile), 3u);
    CloseHandle(hFile);
}

TEST_F(DeviceFaultTest, EveryCallOfItsKindFailsWithoutANumber)
{
    WriteHostFile("APP/f.txt", "x");
    DeviceFaults::Add(DeviceFault{DeviceCall::FindFirstFile, 0, ERROR_NOT_ENOUGH_MEMORY});
    WIN32_FIND_DATAW found;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FindFirstFileW(u"\\APP\\*.*", &found), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    }
    DeviceFaults::Reset();
    HANDLE hFind = FindFirstFileW(u"\\APP\\*.*", &found);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
}

struct ParseCase {
    const char* text;
    bool bValid;
    DeviceCall call;
    uint64_t nNth;
    DWORD dwError;
};

class FaultParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(FaultParseTest, ReadsCallNumberAndError)
{
    DeviceFault fault;
    std::string reason;
    ASSERT_EQ(DeviceFaults::Parse(GetParam().text, &fault, &reason), GetParam().bValid) << reason;
    if (!GetParam().bValid) {
        EXPECT_FALSE(reason.empty());
        return;
    }
    EXPECT_EQ(fault.call, GetParam().call);
    EXPECT_EQ(fault.nNth, GetParam().nNth);
    EXPECT_EQ(fault.dwError, GetParam().dwError);
}

INSTANTIATE_TEST_SUITE_P(Texts, FaultParseTest, testing::Values(
    ParseCase{"WriteFile=ERROR_DISK_FULL", true, DeviceCall::WriteFile, 0, ERROR_DISK_FULL},
    ParseCase{"CreateFileW:3=ERROR_SHARING_VIOLATION", true, DeviceCall::CreateFile, 3, ERROR_SHARING_VIOLATION},
    ParseCase{"RegDeleteKeyW=5", true, DeviceCall::RegDeleteKey, 0, ERROR_ACCESS_DENIED},
    ParseCase{"SHFileOperationW:1=power-off", true, DeviceCall::ShellFileOperation, 1, emu::POWER_OFF},
    ParseCase{"writefile=ERROR_DISK_FULL", false, {}, 0, 0},
    ParseCase{"WriteFile:0=ERROR_DISK_FULL", false, {}, 0, 0},
    ParseCase{"WriteFile:-1=ERROR_DISK_FULL", false, {}, 0, 0},
    ParseCase{"WriteFile:=ERROR_DISK_FULL", false, {}, 0, 0},
    ParseCase{"WriteFile=", false, {}, 0, 0},
    ParseCase{"WriteFile=4294967295", false, {}, 0, 0},
    ParseCase{"WriteFile", false, {}, 0, 0}));

}  // namespace
