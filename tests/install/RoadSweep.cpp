#include "RoadSweep.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"

namespace fs = std::filesystem;

using emu::DeviceCall;
using emu::DeviceFault;
using emu::DeviceFaults;

const char kOkMessage[] = "Update Application OK. Please remove the sdcard !";

namespace {

const char kUpdatingStatus[] = "Application Updating ...";

// make soak's larger road: folders three deep, empty files, files of one block exactly and of
// several, a read-only file, an entry beside APP.
std::vector<msk::EntrySource> SoakTree()
{
    auto folder = [](const char* path) {
        msk::EntrySource entry;
        entry.path = U16(path);
        entry.folder = true;
        entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
        return entry;
    };
    auto file = [](const char* path, std::string data, DWORD dwAttributes = FILE_ATTRIBUTE_ARCHIVE) {
        msk::EntrySource entry;
        entry.path = U16(path);
        entry.attributes = dwAttributes;
        entry.data = std::move(data);
        return entry;
    };
    return {folder("APP\\"), file("APP\\empty.dat", ""), file("APP\\block.bin", std::string(9216, 'b')),
            file("APP\\main.exe", std::string(40000, 'm')),
            file("APP\\readme.txt", "version 2\n", FILE_ATTRIBUTE_READONLY), folder("APP\\config\\"),
            file("APP\\config\\settings.ini", "[A]\n"), folder("APP\\data\\"), folder("APP\\data\\maps\\"),
            file("APP\\data\\maps\\city.map", std::string(20000, 'c')), file("APP\\data\\maps\\empty.map", ""),
            folder("Other\\"), file("Other\\note.txt", "beside APP\n")};
}

std::string ReadAll(const fs::path& path)
{
    std::string bytes;
    if (FILE* pFile = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pFile)) > 0)
            bytes.append(buffer, n);
        fclose(pFile);
    }
    return bytes;
}

std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file())
            files[it->path().lexically_relative(folder).string()] = ReadAll(it->path());
    }
    return files;
}

}  // namespace

void RoadSweepTest::SetUp()
{
    UpdateDeviceTest::SetUp();
    std::vector<msk::EntrySource> tree = getenv("MSK_SOAK") ? SoakTree() : AppTree();
    m_package = msk::BuildPackage(tree, msk::CountAppFiles(tree));
}

void RoadSweepTest::LayDevice(bool bOpen)
{
    emu::Device::Close();
    // Read-only files and folders a road left must not stop the clearing.
    std::error_code error;
    for (fs::recursive_directory_iterator it(DeviceDir(), error), end; !error && it != end; it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(DeviceDir()))
        fs::remove_all(entry.path());
    std::string text = RegistryText();
    FILE* pFile = fopen((DeviceDir() + "/registry.reg").c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(text.data(), 1, text.size(), pFile);
    fclose(pFile);
    WriteHostFile("ResidentFlash2\\APP\\readme.txt", "version 1\n");
    WriteHostFile("ResidentFlash2\\APP\\stale.log", "left by version 1\n");
    WriteHostFile("SDMMC\\FactoryConfig.xml", "<FactoryConfig/>\n");
    WriteHostFile(kPackagePath, m_package);
    if (bOpen)
        OpenDevice();
}

void RoadSweepTest::OpenDevice()
{
    emu::DeviceJournal::Clear();
    emu::ResetWindowSystem();
    emu::UseResources(&g_updaterResources);
    emu::SetDisplayOutput(nullptr);
    emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
    std::string error;
    ASSERT_TRUE(ReopenDevice(&error)) << error;
}

RoadOutcome RoadSweepTest::RunRoad(const std::vector<DeviceFault>& faults)
{
    for (const DeviceFault& fault : faults)
        DeviceFaults::Add(fault);
    CUpdateDlg dialog;
    dialog.DoModal();
    DeviceFaults::Reset();
    return Outcome();
}

RoadOutcome RoadSweepTest::Outcome() const
{
    RoadOutcome outcome;
    outcome.bEnded = JournalEvents("restart").size() == 1;
    outcome.bOk = JournalTexts("result", "message") == std::vector<std::string>{kOkMessage};
    outcome.bOldAppKept = ReadHostFile("ResidentFlash2\\APP\\readme.txt") == "version 1\n" &&
                          HostExists("ResidentFlash2\\APP\\stale.log");
    outcome.bSettingsApplied = !JournalEvents("calibrate").empty();
    outcome.registry = RegistryFileText();
    for (const fs::directory_entry& entry : fs::directory_iterator(DeviceDir()))
        outcome.deviceNames.push_back(entry.path().filename().string());
    std::sort(outcome.deviceNames.begin(), outcome.deviceNames.end());
    outcome.app = FilesBelow(HostPath(kAppFolder));
    return outcome;
}

std::map<DeviceCall, std::vector<CallPlace>> RoadSweepTest::CountCalls()
{
    std::map<DeviceCall, std::vector<CallPlace>> places;
    LayDevice();
    std::string status;
    emu::DeviceJournal::SetWatcher([&status](const observe::DeviceEvent& event) {
        if (event.m_kind == observe::EventKind::Status)
            status = event.Text("text");
    });
    DeviceFaults::SetCallSpy([this, &places, &status](DeviceCall call, uint64_t, LPCWSTR pszPath) {
        CallPlace place;
        place.bInstalling = status == kUpdatingStatus;
        place.bPathExists = pszPath && PathExists(U8(pszPath));
        places[call].push_back(place);
    });
    CUpdateDlg dialog;
    dialog.DoModal();
    DeviceFaults::SetCallSpy(nullptr);
    emu::DeviceJournal::SetWatcher(nullptr);
    return places;
}

bool RoadSweepTest::PathExists(std::string devicePath) const
{
    while (!devicePath.empty() && devicePath.back() == '\\')
        devicePath.pop_back();
    struct stat st;
    return lstat(HostPath(devicePath).c_str(), &st) == 0;
}
