// The registry calls over a device registry file: opening keys, reading values, deleting keys.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/HostFaults.h"
#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// These tests run the Win32 registry calls against a device that starts from this text, then check
// return codes, the journal of deletions and the file written back. Most fixtures share the text
// through RegistryText, so a change to it affects many expected values. Reopening the device shows
// that a change reached the file and not just memory. Further tests cover the run's deadline and
// the emulator's own setters.
const char REGISTRY[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\System\StorageManager\Profiles\SDMemory]
"Folder"="SDMMC"
"Count"=dword:0000000a
@="default"
"Blob"=hex:01,02,\
  03
"Empty"=""

[HKEY_CURRENT_USER\OEM\ShellEx]
"Handler"="x"

[HKEY_CURRENT_USER\OEM\ShellEx\Sub]
"Deep"=dword:00000001

[HKEY_CURRENT_USER\OEM\Other]
"Keep"="yes"
)";

const char16_t SD_MEMORY[] = u"System\\StorageManager\\Profiles\\SDMemory";

class RegistryTest : public DeviceTest {
protected:
    std::string RegistryText() const override { return REGISTRY; }

    HKEY OpenKey(HKEY hRoot, LPCWSTR pszSubKey)
    {
        HKEY hKey = nullptr;
        // An ASSERT macro cannot be used in a function that returns a value, so a failed open is
        // recorded and the test goes on with whatever handle came back. The caller closes the key.
        EXPECT_EQ(RegOpenKeyExW(hRoot, pszSubKey, 0, KEY_READ, &hKey), ERROR_SUCCESS);
        return hKey;
    }
};

struct QueryCase {
    const char16_t* name;
    int nBuffer;                // -1: no buffer, only the size
    LONG result;
    DWORD size;
    DWORD type;
    std::string data;
};

class QueryValueTest : public RegistryTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(QueryValueTest, TellsTypeSizeAndData)
{
    const QueryCase& c = GetParam();
    // The path is spelled in another case than in the file, so each query also relies on key
    // lookup that ignores case.
    HKEY hKey = OpenKey(HKEY_LOCAL_MACHINE, u"system\\STORAGEMANAGER\\profiles\\sdmemory");
    BYTE buffer[64];
    // The buffer, and the 99 in dwType, start with values that no case expects, so output the call
    // failed to write is noticed.
    memset(buffer, 0xEE, sizeof buffer);
    DWORD dwType = 99;
    DWORD cbData = c.nBuffer < 0 ? 0 : static_cast<DWORD>(c.nBuffer);
    EXPECT_EQ(RegQueryValueExW(hKey, c.name, nullptr, &dwType, c.nBuffer < 0 ? nullptr : buffer, &cbData), c.result);
    if (c.result == ERROR_FILE_NOT_FOUND)
        return;
    EXPECT_EQ(dwType, c.type);
    EXPECT_EQ(cbData, c.size);
    // With a buffer that is too small or absent, only the type and the needed size are checked,
    // not the buffer.
    if (c.result == ERROR_SUCCESS && c.nBuffer >= 0) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), cbData), c.data);
    }
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
}

const std::string SDMMC_UTF16("S\0D\0M\0M\0C\0\0\0", 12);

// "SDMMC" and its terminator make 6 units, or 12 bytes. A buffer of 11 is one short: the call
// gives ERROR_MORE_DATA but still reports 12, so a caller can retry. An empty and a null name both
// mean the default value.
INSTANTIATE_TEST_SUITE_P(Values, QueryValueTest, testing::Values(
    QueryCase{u"Folder", -1, ERROR_SUCCESS, 12, REG_SZ, ""},
    QueryCase{u"folder", 12, ERROR_SUCCESS, 12, REG_SZ, SDMMC_UTF16},
    QueryCase{u"Folder", 11, ERROR_MORE_DATA, 12, REG_SZ, ""},
    QueryCase{u"Count", 4, ERROR_SUCCESS, 4, REG_DWORD, std::string("\x0a\0\0\0", 4)},
    QueryCase{u"", 64, ERROR_SUCCESS, 16, REG_SZ, std::string("d\0e\0f\0a\0u\0l\0t\0\0\0", 16)},
    QueryCase{nullptr, 64, ERROR_SUCCESS, 16, REG_SZ, std::string("d\0e\0f\0a\0u\0l\0t\0\0\0", 16)},
    QueryCase{u"BLOB", 64, ERROR_SUCCESS, 3, REG_BINARY, "\x01\x02\x03"},
    QueryCase{u"Empty", 2, ERROR_SUCCESS, 2, REG_SZ, std::string("\0\0", 2)},
    QueryCase{u"Missing", 64, ERROR_FILE_NOT_FOUND, 0, 0, ""}));

TEST_F(RegistryTest, AnEmptyOrNullSubKeyOpensTheRootItself)
{
    // The cast gives both list elements the same type, without which the loop's list could not be
    // deduced.
    for (const char16_t* pszSubKey : {u"", static_cast<const char16_t*>(nullptr)}) {
        HKEY hKey = OpenKey(HKEY_LOCAL_MACHINE, pszSubKey);
        ASSERT_NE(hKey, nullptr);
        // Opening below the returned handle, not below the constant, shows that the handle really
        // stands for the root.
        HKEY hSub = OpenKey(hKey, SD_MEMORY);
        DWORD cbData = 0;
        EXPECT_EQ(RegQueryValueExW(hSub, u"Folder", nullptr, nullptr, nullptr, &cbData), ERROR_SUCCESS);
        EXPECT_EQ(cbData, 12u);
        EXPECT_EQ(RegCloseKey(hSub), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, RefusesMissingKeysAndBadHandles)
{
    // Starting from a non-null value shows that a failed open sets the handle to null.
    HKEY hKey = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"OEM\\Missing", 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hKey, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"OEM", 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);

    HKEY hOpen = OpenKey(HKEY_CURRENT_USER, u"OEM");
    EXPECT_EQ(RegCloseKey(hOpen), ERROR_SUCCESS);
    HKEY hBad = reinterpret_cast<HKEY>(0x1234);
    // Three kinds of wrong handle must be told apart from good ones: one already closed, one never
    // given out, and null.
    for (HKEY hWrong : {hOpen, hBad, static_cast<HKEY>(nullptr)}) {
        DWORD cbData = 0;
        EXPECT_EQ(RegQueryValueExW(hWrong, u"Keep", nullptr, nullptr, nullptr, &cbData), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(hWrong, u"Other", 0, KEY_READ, &hKey), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(hWrong), ERROR_INVALID_HANDLE);
    }
    // A predefined root is not opened by the caller, yet closing it succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeletesAKeyWithItsSubKeysAndWritesTheRestBack)
{
    HKEY hUser = OpenKey(HKEY_CURRENT_USER, u"");
    // Opened before the deletion, to see what becomes of a handle whose key is deleted along with
    // its parent.
    HKEY hSub = OpenKey(HKEY_CURRENT_USER, u"OEM\\ShellEx\\Sub");
    EXPECT_EQ(RegDeleteKeyW(hUser, u"oem\\SHELLEX"), ERROR_SUCCESS);

    // The journal gives the path as the caller spelled it, with the handle resolved to the name of
    // its root. The backslashes are doubled by JSON.
    EXPECT_EQ(JournalEvents("registry-delete"), std::vector<std::string>{
        R"({"event":"registry-delete","t":0.000,"key":"HKEY_CURRENT_USER\\oem\\SHELLEX","deleted":true})"});
    EXPECT_FALSE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\ShellEx"));
    EXPECT_FALSE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\ShellEx\\Sub"));
    DWORD cbData = 0;
    // The handle itself remains valid and must still be closed, but reading through it reports the
    // deleted key.
    EXPECT_EQ(RegQueryValueExW(hSub, u"Deep", nullptr, nullptr, nullptr, &cbData), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(hSub), ERROR_SUCCESS);

    // The two Blob lines come back as one. No OEM section is added, because OEM\Other still
    // implies that key.
    EXPECT_EQ(RegistryFileText(), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\System\StorageManager\Profiles\SDMemory]
"Folder"="SDMMC"
"Count"=dword:0000000a
@="default"
"Blob"=hex:01,02,03
"Empty"=""

[HKEY_CURRENT_USER\OEM\Other]
"Keep"="yes"

)");
    ASSERT_TRUE(ReopenDevice());
    EXPECT_FALSE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\ShellEx"));
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\Other"));
}

TEST_F(RegistryTest, TheFileWrittenBackKeepsItsPermissions)
{
    std::string path = DeviceDir() + "/registry.reg";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\ShellEx"), ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. Since the write-back renames a new file over the old one,
    // the mode has to be carried over.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RegistryTest, AKeyThatOnlyLedToDeletedKeysStays)
{
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\ShellEx"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\Other"), ERROR_SUCCESS);
    ASSERT_TRUE(ReopenDevice());
    // With both children gone, no remaining path leads to OEM, so it survives the reopen only if
    // it was written as a section of its own.
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM"));
    EXPECT_FALSE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\Other"));
}

TEST_F(RegistryTest, AKeyWhoseDeletionCannotBeWrittenStaysWhereItWas)
{
    std::string path = DeviceDir() + "/registry.reg";
    ASSERT_EQ(rename(path.c_str(), (path + ".kept").c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);           // the write-back cannot rename over a folder
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\ShellEx"), ERROR_CANTWRITE);
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"oem\\shellex\\SUB"));
    // The device would have deleted it: the host's fault is the run's to tell.
    EXPECT_EQ(emu::HostFaults::All(),
              std::vector<std::string>{path + ": cannot write back the registry: Is a directory; the deletion of "
                                              "HKEY_CURRENT_USER\\OEM\\ShellEx is lost"});

    ASSERT_EQ(rmdir(path.c_str()), 0);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"OEM\\Other"), ERROR_SUCCESS);
    std::string text = RegistryFileText();
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\OEM\\ShellEx]\n\"Handler\"=\"x\"\n\n"
                        "[HKEY_CURRENT_USER\\OEM\\ShellEx\\Sub]\n\"Deep\"=dword:00000001\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Other"), std::string::npos) << text;
}

struct DeadlineCase {
    const char* name;
    std::function<void()> call;
};

class RegistryDeadlineTest : public RegistryTest, public testing::WithParamInterface<DeadlineCase> {
protected:
    void TearDown() override
    {
        // The handler set in the test refers to a local of its body, which is gone by now. The
        // window system is therefore reset before the base class cleans up.
        emu::ResetWindowSystem();
        RegistryTest::TearDown();
    }
};

// A run whose time is up ends at its next call to the registry, even far from any message loop.
TEST_P(RegistryDeadlineTest, ACallAfterTheDeadlineEndsTheRun)
{
    int nEnded = 0;
    emu::SetDeadlineHandler([&nEnded] { ++nEnded; });
    emu::SetDeadline(500);
    GetParam().call();
    EXPECT_EQ(nEnded, 0);
    // The device clock moves from 0 to exactly 500, so the deadline already counts as reached at
    // its own time, not just after it.
    emu::DeviceClock::Wait(500);
    GetParam().call();
    EXPECT_EQ(nEnded, 1);
}

// Results are ignored and missing names are enough: the deadline must be noticed even by a call
// that fails, and the calls leave the registry as it was.
INSTANTIATE_TEST_SUITE_P(Calls, RegistryDeadlineTest, testing::Values(
    DeadlineCase{"Open", [] {
        HKEY hKey = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, u"OEM", 0, KEY_READ, &hKey);
    }},
    DeadlineCase{"Query", [] {
        DWORD cbData = 0;
        RegQueryValueExW(HKEY_CURRENT_USER, u"Missing", nullptr, nullptr, nullptr, &cbData);
    }},
    DeadlineCase{"Delete", [] { RegDeleteKeyW(HKEY_CURRENT_USER, u"Missing"); }},
    DeadlineCase{"Close", [] { RegCloseKey(HKEY_CURRENT_USER); }}),
    [](const testing::TestParamInfo<DeadlineCase>& info) { return std::string(info.param.name); });

struct DeleteCase {
    HKEY root;
    const char16_t* subKey;
    LONG result;
    const char* journal;
};

class DeleteKeyRefusalTest : public RegistryTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteKeyRefusalTest, ChangesNothingAndJournalsTheAttempt)
{
    EXPECT_EQ(RegDeleteKeyW(GetParam().root, GetParam().subKey), GetParam().result);
    EXPECT_EQ(JournalEvents("registry-delete"), std::vector<std::string>{GetParam().journal});
    // REGISTRY has Blob on two lines, which a rewrite would join, so an exact match also shows
    // that the file was not written at all.
    EXPECT_EQ(RegistryFileText(), REGISTRY);
}

// An empty sub key is refused, so a root cannot be deleted. For an unknown handle there is no root
// to name, and the journal holds the sub key alone.
INSTANTIATE_TEST_SUITE_P(Refusals, DeleteKeyRefusalTest, testing::Values(
    DeleteCase{HKEY_CURRENT_USER, u"OEM\\Missing", ERROR_FILE_NOT_FOUND,
               R"({"event":"registry-delete","t":0.000,"key":"HKEY_CURRENT_USER\\OEM\\Missing","deleted":false})"},
    DeleteCase{HKEY_LOCAL_MACHINE, u"OEM\\ShellEx", ERROR_FILE_NOT_FOUND,
               R"({"event":"registry-delete","t":0.000,"key":"HKEY_LOCAL_MACHINE\\OEM\\ShellEx","deleted":false})"},
    DeleteCase{HKEY_CURRENT_USER, u"", ERROR_INVALID_PARAMETER,
               R"({"event":"registry-delete","t":0.000,"key":"HKEY_CURRENT_USER","deleted":false})"},
    DeleteCase{reinterpret_cast<HKEY>(0x1234), u"OEM", ERROR_INVALID_HANDLE,
               R"({"event":"registry-delete","t":0.000,"key":"OEM","deleted":false})"}));

class RegistrySetupTest : public DeviceTest {};

TEST_F(RegistrySetupTest, TestsCanPutValuesThatTheDeviceThenReads)
{
    ASSERT_TRUE(emu::Device::SetRegistryString(HKEY_LOCAL_MACHINE, SD_MEMORY, u"Folder", u"Storage Card"));
    ASSERT_TRUE(emu::Device::SetRegistryDword(HKEY_CURRENT_USER, u"OEM", u"Level", 7));
    // The setters' values must survive a reopen, which shows they were stored in the file.
    ASSERT_TRUE(ReopenDevice());

    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SD_MEMORY, 0, KEY_READ, &hKey), ERROR_SUCCESS);
    WCHAR szFolder[32];
    // The size is given in bytes: 64 here, of which "Storage Card" with its terminator needs 26.
    DWORD cbData = sizeof szFolder;
    ASSERT_EQ(RegQueryValueExW(hKey, u"Folder", nullptr, nullptr, reinterpret_cast<BYTE*>(szFolder), &cbData),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(szFolder), u"Storage Card");
    RegCloseKey(hKey);

    // A null text removes the value but not its key, which stays in the file as an empty section.
    ASSERT_TRUE(emu::Device::SetRegistryString(HKEY_LOCAL_MACHINE, SD_MEMORY, u"Folder", nullptr));
    EXPECT_EQ(RegistryFileText(), "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\OEM]\r\n\"Level\"=dword:00000007\r\n\r\n");
}

}  // namespace
