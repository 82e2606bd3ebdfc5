// The installation's steps on a real Windows folder and registry: the file count, the clearing
// of the old application with the shell's delete, and the device settings.
#include "WineDifferences.h"
#include "Win32TestSupport.h"
#include "app/UpdateDlg.h"

namespace {

// The tests call the installation steps of CUpdateDlg one at a time on a dialog that is never
// shown, then look at the files, registry keys and environment variable left behind. MakeOldApp
// lays out the old application that most of them start from, and the derived fixtures group the
// tests by step. Paths start with a backslash, so they count from the root of the current drive
// whatever the current folder is. DeviceSettingsTest also makes its own registry keys and removes
// them again after each test.
class InstallTest : public DeviceRootTest {
protected:
    // An old application with a read-only file, a hidden system file and a nested folder,
    // beside a folder that is not the application's.
    static void MakeOldApp()
    {
        WriteFileBytes(L"\\ResidentFlash2\\APP\\main.exe", "old");
        WriteFileBytes(L"\\ResidentFlash2\\APP\\config\\settings.ini", "old");
        WriteFileBytes(L"\\ResidentFlash2\\APP\\system.dat", "old");
        WriteFileBytes(L"\\ResidentFlash2\\Other\\keep.txt", "keep");
        // Attributes are set after all files are written, since a read-only file could not be
        // opened for writing.
        ASSERT_TRUE(SetFileAttributesW(L"\\ResidentFlash2\\APP\\main.exe", FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributesW(L"\\ResidentFlash2\\APP\\system.dat",
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    }

    CUpdateDlg m_dialog;
};

class FileCountTest : public InstallTest {};

TEST_F(FileCountTest, CountsEveryFileOfTheTreeAndNoFolder)
{
    MakeOldApp();
    MakeFolders(L"\\ResidentFlash2\\APP\\empty\\emptier");
    WriteFileBytes(L"\\ResidentFlash2\\APP\\a\\b\\c\\deep.txt", "d");

    // Three files from MakeOldApp, the hidden system file among them, and deep.txt make 4. The
    // empty folders and the file under Other do not count.
    EXPECT_EQ(m_dialog.CountFiles(APP_FOLDER), 4);
    EXPECT_EQ(m_dialog.CountFiles(L"\\ResidentFlash2\\APP\\"), 4);
    EXPECT_EQ(m_dialog.CountFiles(L"\\ResidentFlash2\\APP\\empty"), 0);
    // A missing folder counts as empty and is no error.
    EXPECT_EQ(m_dialog.CountFiles(L"\\ResidentFlash2\\missing"), 0);
}

class AppFolderTest : public InstallTest {};

TEST_F(AppFolderTest, PrepareDestinationDeletesTheOldAppReadOnlyAndSystemFilesIncluded)
{
    MakeOldApp();
    WCHAR szDestination[200] = {};

    // The size is passed in bytes, 400 for the 200 characters.
    m_dialog.PrepareDestination(szDestination, sizeof szDestination);

    // The destination is the parent of the application's folder, and that folder itself is gone,
    // not just emptied.
    EXPECT_STREQ(szDestination, L"\\ResidentFlash2\\");
    EXPECT_FALSE(Exists(APP_FOLDER));
    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\Other\\keep.txt"), "keep");
}

// The device's shell deletes nothing of a tree that holds an open file.
TEST_F(AppFolderTest, ClearingATreeWithAnOpenFileLeavesTheOpenFile)
{
    const std::vector<std::wstring> names = {L"a.txt", L"b.txt", L"c.txt", L"d.txt", L"e.txt"};
    for (const std::wstring& name : names)
        WriteFileBytes(std::wstring(APP_FOLDER) + L"\\" + name, "old");
    // Share mode 0 keeps others from opening or deleting c.txt while the handle is open. The file
    // stands in the middle of five, so deletions before and after it would both show.
    HANDLE hOpen = CreateFileW(L"\\ResidentFlash2\\APP\\c.txt", GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hOpen, INVALID_HANDLE_VALUE);

    m_dialog.ClearAppFolder(APP_FOLDER);
    // The handle has to be closed before the file is read back, because share mode 0 shuts out
    // this process's other opens too.
    CloseHandle(hOpen);

    EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\c.txt"), "old");
    if (!HasWineDifference(WineDifference::DeleteWithOpenFileIsPartial)) {
        EXPECT_EQ(ListFolder(APP_FOLDER), names);
    }
}

const wchar_t SHELL_EXTENSIONS_KEY[] = L"OEM\\ShellEx";
const wchar_t CONFIG_COPY[] = L"\\ResidentFlash2\\APP\\config\\FactoryConfig.xml";

class DeviceSettingsTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        // Passing null removes the variable, so the count of each test starts from 0.
        SetEnvironmentVariableW(L"MSK_CALIBRATIONS", nullptr);
        HKEY hKey = NULL;
        // The call creates the missing parent keys as well. With subkeys below it, ShellEx can
        // only be removed by a recursive deletion.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"OEM\\ShellEx\\Handlers\\One", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &hKey, nullptr), ERROR_SUCCESS);
        // The 4 bytes are "x" and its terminator, two bytes each.
        RegSetValueExW(hKey, L"Name", 0, REG_SZ, (const BYTE*)L"x", 4);
        RegCloseKey(hKey);
    }

    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"OEM");
        InstallTest::TearDown();
    }

    static bool KeyExists(LPCWSTR pszKey)
    {
        HKEY hKey = NULL;
        // A key that cannot be opened for whatever reason counts as missing.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }

    static int Calibrations()
    {
        wchar_t szCount[16] = L"0";
        GetEnvironmentVariableW(L"MSK_CALIBRATIONS", szCount, 16);
        return _wtoi(szCount);
    }
};

// The current folder is elsewhere: the card's configuration is still found from the root.
TEST_F(DeviceSettingsTest, DeletesTheShellExtensionsCopiesTheConfigurationAndCalibrates)
{
    // The old application brings the APP\config folder, into which the card's configuration is
    // copied.
    MakeOldApp();
    WriteFileBytes(L"\\SDMMC\\FactoryConfig.xml", "<factory/>");
    ASSERT_TRUE(SetCurrentDirectoryW(L"\\ResidentFlash2"));

    m_dialog.ApplyDeviceSettings();

    EXPECT_FALSE(KeyExists(SHELL_EXTENSIONS_KEY));
    // Only ShellEx goes; its parent key has to stay.
    EXPECT_TRUE(KeyExists(L"OEM"));
    EXPECT_EQ(ReadFileBytes(CONFIG_COPY), "<factory/>");
    EXPECT_EQ(Calibrations(), 1);
}

TEST_F(DeviceSettingsTest, WithoutTheConfigurationTheOtherSettingsStillApply)
{
    MakeOldApp();

    m_dialog.ApplyDeviceSettings();

    EXPECT_FALSE(KeyExists(SHELL_EXTENSIONS_KEY));
    // With no file on the card nothing is copied, yet the key is deleted and the calibration still
    // runs once.
    EXPECT_FALSE(Exists(CONFIG_COPY));
    EXPECT_EQ(Calibrations(), 1);
}

}  // namespace
