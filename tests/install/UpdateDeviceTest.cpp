#include "UpdateDeviceTest.h"

#include <regex>

#include "platform/emulator/windows/WindowSystem.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"

const char kPackagePath[] = "\\SDMMC\\QAVApp.msk";
const char kAppFolder[] = "\\ResidentFlash2\\APP";
const char16_t kAppFolder16[] = u"\\ResidentFlash2\\APP";

void UpdateDeviceTest::SetUp()
{
    DeviceTest::SetUp();
    emu::ResetWindowSystem();
    emu::UseResources(&g_updaterResources);
    emu::WatchDialogs(g_updaterDialogs);
    emu::SetDisplayOutput(nullptr);
    emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
}

void UpdateDeviceTest::TearDown()
{
    emu::ResetWindowSystem();
    DeviceTest::TearDown();
}

std::string UpdateDeviceTest::RegistryText() const
{
    return "Windows Registry Editor Version 5.00\n"
           "\n"
           "[HKEY_CURRENT_USER\\OEM\\ShellEx]\n"
           "\"Launcher\"=\"\\\\ResidentFlash2\\\\APP\\\\launcher.exe\"\n"
           "\n"
           "[HKEY_CURRENT_USER\\OEM\\Backlight]\n"
           "\"Level\"=dword:00000005\n"
           "\n"
           "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\n"
           "\"Folder\"=\"SDMMC\"\n";
}

msk::EntrySource UpdateDeviceTest::Folder(const std::string& path)
{
    msk::EntrySource entry;
    entry.path = U16(path);
    entry.folder = true;
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return entry;
}

msk::EntrySource UpdateDeviceTest::File(const std::string& path, const std::string& data,
                                        uint32_t attributes)
{
    msk::EntrySource entry;
    entry.path = U16(path);
    entry.attributes = attributes;
    entry.data = data;
    return entry;
}

std::vector<msk::EntrySource> UpdateDeviceTest::AppTree()
{
    return {Folder("APP\\"), File("APP\\main.exe", std::string(20000, 'x')),
            File("APP\\readme.txt", "version 2\n"), Folder("APP\\config\\"),
            File("APP\\config\\settings.ini", "[Display]\nBrightness=7\n")};
}

void UpdateDeviceTest::WritePackage(const std::vector<msk::EntrySource>& entries) const
{
    // The header's count comes from the writer's CountAppFiles, as the count check's expectation
    // does; MskWriterTest's table pins what it counts.
    WriteHostFile(kPackagePath, msk::BuildPackage(entries, msk::CountAppFiles(entries)));
}

std::vector<std::string> UpdateDeviceTest::JournalTexts(const std::string& event,
                                                        const std::string& field) const
{
    std::regex value("\"" + field + "\":(\"((?:[^\"\\\\]|\\\\.)*)\"|true|false)");
    std::vector<std::string> texts;
    for (const std::string& line : JournalEvents(event)) {
        std::smatch match;
        if (!std::regex_search(line, match, value))
            continue;
        if (!match[2].matched) {
            texts.push_back(match[1]);
            continue;
        }
        // The journal's texts hold no control characters: only \\ and \" are escaped.
        std::string text;
        for (auto it = match[2].first; it != match[2].second; ++it) {
            if (*it == '\\' && it + 1 != match[2].second)
                ++it;
            text += *it;
        }
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> UpdateDeviceTest::JournalActions() const
{
    std::regex name("^\\{\"event\":\"([^\"]+)\"");
    std::vector<std::string> actions;
    for (const std::string& line : JournalLines()) {
        std::smatch match;
        if (std::regex_search(line, match, name) && match[1] != "status")
            actions.push_back(match[1]);
    }
    return actions;
}

bool UpdateDeviceTest::IsClosed(const std::string& devicePath) const
{
    HANDLE hFile = CreateFileW(U16(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                               OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hFile);
    return true;
}

int CCountingUpdateDlg::CountFiles(LPCWSTR pszFolder)
{
    int nCount = CUpdateDlg::CountFiles(pszFolder);
    if (lstrcmpiW(pszFolder, kAppFolder16) != 0)
        return nCount;
    ++m_nAppCounts;
    return m_nAppCounts <= m_nLingeringCounts ? nCount + 1 : nCount;
}
