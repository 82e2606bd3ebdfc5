// The device's semantics where desktop Windows differs, and the device's own calls.
#include <string>

#include "Win32TestSupport.h"

namespace {

// The registry does not lie on the device drive, so the base class's clean-up does not reach it.
// Test keys stay below this one, and a single deletion removes them.
const wchar_t TEST_KEY[] = L"Software\\MskWin32Test";
const DWORD REG_VALUE = 7;

class PlatformTest : public DeviceRootTest {
protected:
    // The base call must stay: it empties the drive, and the next test's SetUp fails on a root
    // that is not empty.
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, TEST_KEY);
        DeviceRootTest::TearDown();
    }

    // With a value, which takes more than the right to delete.
    static void CreateKey(const std::wstring& path)
    {
        HKEY hKey = NULL;
        // Creates the missing keys along the path too, so one call for Sub\Deeper also makes Sub.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &hKey, nullptr), ERROR_SUCCESS);
        RegSetValueExW(hKey, L"Value", 0, REG_DWORD, (const BYTE*)&REG_VALUE, sizeof REG_VALUE);
        RegCloseKey(hKey);
    }

    // A key that cannot be opened for any reason counts as absent.
    static bool KeyExists(const std::wstring& path)
    {
        HKEY hKey = NULL;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }
};

TEST_F(PlatformTest, RegDeleteKeyDeletesTheKeyWithItsSubKeys)
{
    std::wstring key = std::wstring(TEST_KEY) + L"\\ShellEx";
    CreateKey(key);
    // Two levels below the key, so the deletion has to go down the whole branch. Desktop
    // RegDeleteKeyW refuses a key that has subkeys.
    CreateKey(key + L"\\Sub\\Deeper");
    CreateKey(std::wstring(TEST_KEY) + L"\\Kept");
    HKEY hParent = NULL;
    // The parent is opened for reading only, so the deletion must work without write access on
    // this handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, KEY_READ, &hParent), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(hParent, L"ShellEx"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(hParent, L"ShellEx"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(hParent);

    EXPECT_FALSE(KeyExists(key));
    EXPECT_TRUE(KeyExists(std::wstring(TEST_KEY) + L"\\Kept"));
}

TEST_F(PlatformTest, EnumerationNeverYieldsSelfOrParent)
{
    MakeFolders(L"\\ResidentFlash2\\APP\\empty");
    WriteFileBytes(L"\\ResidentFlash2\\APP\\a.txt", "a");

    WIN32_FIND_DATAW entry;
    // Clears the error so that a value left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    // Desktop Windows would find "." in an empty folder and succeed. Here the search must fail as
    // if nothing matched.
    EXPECT_EQ(FindFirstFileW(L"\\ResidentFlash2\\APP\\empty\\*.*", &entry), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    HANDLE hFind = FindFirstFileW(L"\\ResidentFlash2\\APP\\*.*", &entry);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    std::wstring names = entry.cFileName;
    while (FindNextFileW(hFind, &entry))
        names += std::wstring(L" ") + entry.cFileName;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    FindClose(hFind);
    // Windows promises no order for a listing, so both are accepted.
    EXPECT_TRUE(names == L"a.txt empty" || names == L"empty a.txt") << "listed: " << names.c_str();
}

// The device has no current folder: a relative path starts at the root, wherever the desktop's
// current folder is.
TEST_F(PlatformTest, PathWithoutLeadingBackslashStartsAtTheRoot)
{
    WriteFileBytes(L"\\SDMMC\\FactoryConfig.xml", "<config/>");
    // Holds a folder of the same name but no FactoryConfig.xml. A path resolved against the
    // current folder would miss the file instead of finding it by chance.
    MakeFolders(L"\\elsewhere\\SDMMC");
    ASSERT_TRUE(SetCurrentDirectoryW(L"\\elsewhere"));

    EXPECT_NE(GetFileAttributesW(L"SDMMC\\FactoryConfig.xml"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryW(L"made", nullptr));
    EXPECT_TRUE(CopyFileW(L"SDMMC\\FactoryConfig.xml", L"made\\copy.xml", FALSE));
    HANDLE hFile = CreateFileW(L"made\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(hFile, INVALID_HANDLE_VALUE);
    CloseHandle(hFile);
    EXPECT_TRUE(SetFileAttributesW(L"made\\new.txt", FILE_ATTRIBUTE_HIDDEN));
    WIN32_FIND_DATAW entry;
    HANDLE hFind = FindFirstFileW(L"made\\new.*", &entry);
    EXPECT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
    // Leaves \elsewhere before the results are read through full paths.
    ASSERT_TRUE(SetCurrentDirectoryW(L"\\"));

    EXPECT_EQ(ReadFileBytes(L"\\made\\copy.xml"), "<config/>");
    EXPECT_TRUE(GetFileAttributesW(L"\\made\\new.txt") & FILE_ATTRIBUTE_HIDDEN);
    // Neither "made" nor its files may have appeared below the current folder.
    EXPECT_EQ(ListFolder(L"\\elsewhere"), std::vector<std::wstring>{L"SDMMC"});
}

TEST_F(PlatformTest, GetProcAddressFindsTheCoreLibrarysCalibrationByItsUnicodeName)
{
    HMODULE hCore = LoadLibraryW(L"device-coredll.dll");
    ASSERT_NE(hCore, nullptr);
    EXPECT_NE(GetProcAddressW(hCore, L"TouchCalibrate"), nullptr);
    SetLastError(0);
    // A lossy conversion to a narrow string could turn the accented letter into a plain "e" and
    // find TouchCalibrate. The lookup must fail instead.
    EXPECT_EQ(GetProcAddressW(hCore, L"TouchCalibrat\u00e9"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddressW(hCore, L"Missing"), nullptr);
    FreeLibrary(hCore);
}

TEST_F(PlatformTest, RebootEndsTheProgramAsARestartWould)
{
    // The call runs in a child process, so the test program outlives it. On Windows that child
    // starts the program anew and passes through SetUp again, so this test must write no files
    // before this line.
    EXPECT_EXIT(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr),
                testing::ExitedWithCode(0), "");
    SetLastError(0);
    // A neighbouring control code must be refused and must return, or the test program itself
    // would end here.
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT + 1, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
}

}  // namespace
