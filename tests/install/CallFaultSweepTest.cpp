// Every device call of the whole road failed in turn, with each error the device gives for it:
// the outcome is the one the system's own handling of that call leads to, the registry file is
// whole, nothing beside fs/ changes, and every run ends.
//
// A clean run first counts the calls of each kind and notes, for each, where the road was; then
// the Nth call of a kind is failed for every N. Where the system checks a call's result, its
// failure fails the update; where it does not (the device settings, file times and attributes,
// closing a handle), or where it tries again (the card and package polls, the file count), the
// update still succeeds.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"

namespace {

namespace fs = std::filesystem;

using emu::DeviceCall;
using emu::DeviceFault;
using emu::DeviceFaults;

const char kUpdatingStatus[] = "Application Updating ...";
const char kOkMessage[] = "Update Application OK. Please remove the sdcard !";

// Where the road was when a call of the clean run was made.
struct CallPlace {
    bool bInstalling = false;         // the update run has begun
    bool bCleared = false;            // the old application folder was handed to the delete
    bool bPathExists = false;         // the path the call names is on the host
};

// What a run left.
struct RoadOutcome {
    bool bEnded = false;              // the dialog's loop ended with the restart
    bool bOk = false;                 // the result dialog said OK
    bool bOldAppKept = false;         // the old application is as it was
    bool bSettingsApplied = false;    // the calibration ran
    std::string registry;
    std::vector<std::string> deviceNames;   // what the device folder holds beside fs/
    std::map<std::string, std::string> app;  // the installed files by host path, with their bytes
};

std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        std::string bytes;
        if (FILE* pFile = fopen(it->path().c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pFile)) > 0)
                bytes.append(buffer, n);
            fclose(pFile);
        }
        files[it->path().lexically_relative(folder).string()] = bytes;
    }
    return files;
}

enum class Expect { Ok, Failed, Either };

// The outcome a failed call leads to, by the system's handling of it.
Expect Expected(DeviceCall call, const CallPlace& place)
{
    switch (call) {
    case DeviceCall::CreateFile:          // the package's open, or an installed file's creation
    case DeviceCall::ReadFile:
    case DeviceCall::WriteFile:
    case DeviceCall::CreateDirectory:
        return Expect::Failed;
    case DeviceCall::ShellFileOperation:  // the old tree stays, and its extra file fails the count
        return Expect::Failed;
    case DeviceCall::SetFilePointer:
        // A seek fails the walk; the position learnt after an entry's record is used only by a
        // file entry's creation, and after a block only as the next block's offset.
        return Expect::Either;
    case DeviceCall::GetFileAttributes:
        // Before the run a poll that misses is made again; in the run a path taken for absent
        // is not deleted, or is created again, which fails.
        return place.bInstalling && place.bPathExists ? Expect::Failed : Expect::Ok;
    default:
        return Expect::Ok;                // unchecked, or the count made again
    }
}

class CallFaultSweepTest : public UpdateDeviceTest {
protected:
    // make soak's larger road: folders three deep, empty files, files of one block exactly and of
    // several, a read-only file.
    static std::vector<msk::EntrySource> SoakTree()
    {
        std::vector<msk::EntrySource> tree = {
            Folder("APP\\"), File("APP\\empty.dat", ""),
            File("APP\\block.bin", std::string(9216, 'b')),
            File("APP\\main.exe", std::string(40000, 'm')),
            File("APP\\readme.txt", "version 2\n", FILE_ATTRIBUTE_READONLY),
            Folder("APP\\config\\"), File("APP\\config\\settings.ini", "[A]\n"),
            Folder("APP\\data\\"), Folder("APP\\data\\maps\\"),
            File("APP\\data\\maps\\city.map", std::string(20000, 'c')),
            File("APP\\data\\maps\\empty.map", ""),
            Folder("Other\\"), File("Other\\note.txt", "beside APP\n"),
        };
        return tree;
    }

    void SetUp() override
    {
        UpdateDeviceTest::SetUp();
        std::vector<msk::EntrySource> tree = getenv("MSK_SOAK") ? SoakTree() : AppTree();
        m_package = msk::BuildPackage(tree, msk::CountAppFiles(tree));
    }

    // A fresh device: the old application with a file the package does not bring, the
    // factory configuration and the package on the card.
    void LayDevice()
    {
        emu::Device::Close();
        fs::remove_all(DeviceDir() + "/fs");
        for (const fs::directory_entry& entry : fs::directory_iterator(DeviceDir()))
            fs::remove_all(entry.path());
        std::string text = RegistryText();
        WriteDeviceFile("registry.reg", text);
        WriteHostFile("ResidentFlash2\\APP\\readme.txt", "version 1\n");
        WriteHostFile("ResidentFlash2\\APP\\stale.log", "left by version 1\n");
        WriteHostFile("SDMMC\\FactoryConfig.xml", "<FactoryConfig/>\n");
        WriteHostFile(kPackagePath, m_package);
        emu::DeviceJournal::Clear();
        emu::ResetWindowSystem();
        emu::UseResources(&g_updaterResources);
        emu::SetDisplayOutput(nullptr);
        emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
        std::string error;
        ASSERT_TRUE(ReopenDevice(&error)) << error;
    }

    void WriteDeviceFile(const std::string& name, const std::string& bytes) const
    {
        FILE* pFile = fopen((DeviceDir() + "/" + name).c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), pFile);
        fclose(pFile);
    }

    RoadOutcome RunRoad(const std::vector<DeviceFault>& faults)
    {
        LayDevice();
        for (const DeviceFault& fault : faults)
            DeviceFaults::Add(fault);
        CUpdateDlg dialog;
        dialog.DoModal();
        DeviceFaults::Reset();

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

    // The clean run, with the place of every call of each kind.
    std::map<DeviceCall, std::vector<CallPlace>> CountCalls()
    {
        std::map<DeviceCall, std::vector<CallPlace>> places;
        LayDevice();
        DeviceFaults::SetCallSpy([this, &places](DeviceCall call, uint64_t, LPCWSTR pszPath) {
            CallPlace place;
            place.bInstalling = emu::DeviceJournal::LastText("status", "text") == kUpdatingStatus;
            place.bCleared = DeviceFaults::Count(DeviceCall::ShellFileOperation) > 0;
            place.bPathExists = pszPath && PathExists(U8(pszPath));
            places[call].push_back(place);
        });
        CUpdateDlg dialog;
        dialog.DoModal();
        DeviceFaults::SetCallSpy(nullptr);
        return places;
    }

    bool PathExists(std::string devicePath) const
    {
        while (!devicePath.empty() && devicePath.back() == '\\')
            devicePath.pop_back();
        struct stat st;
        return lstat(HostPath(devicePath).c_str(), &st) == 0;
    }

    std::string m_package;
};

TEST_F(CallFaultSweepTest, EachCallOfTheRoadFailedWithEachOfItsErrors)
{
    RoadOutcome clean = RunRoad({});
    ASSERT_TRUE(clean.bOk);
    std::string oldRegistry = RegistryText();
    ASSERT_NE(clean.registry, oldRegistry);
    std::map<DeviceCall, std::vector<CallPlace>> places = CountCalls();
    ASSERT_FALSE(places[DeviceCall::WriteFile].empty());

    // call, error: the runs that ended OK and those that failed, for the table printed below.
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> table;
    for (const emu::DeviceCallInfo& info : DeviceFaults::Calls()) {
        const std::vector<CallPlace>& calls = places[info.call];
        for (size_t n = 0; n < calls.size(); ++n) {
            for (DWORD dwError : info.errors) {
                SCOPED_TRACE(std::string(info.name) + " call " + std::to_string(n + 1) + " fails with " +
                             DeviceFaults::ErrorName(dwError));
                RoadOutcome outcome = RunRoad({DeviceFault{info.call, n + 1, dwError}});
                auto& row = table[{info.name, DeviceFaults::ErrorName(dwError)}];
                (outcome.bOk ? row.first : row.second)++;
                Expect expect = Expected(info.call, calls[n]);
                ASSERT_TRUE(outcome.bEnded);
                if (expect != Expect::Either) {
                    EXPECT_EQ(outcome.bOk, expect == Expect::Ok);
                }
                if (outcome.bOk) {
                    // Whatever failed, an update that says OK installed the whole package.
                    std::map<std::string, std::string> app = outcome.app;
                    std::map<std::string, std::string> expected = clean.app;
                    if (info.call == DeviceCall::CopyFile)
                        expected.erase("config/FactoryConfig.xml");
                    EXPECT_EQ(app, expected);
                }
                EXPECT_EQ(outcome.deviceNames, clean.deviceNames);
                EXPECT_TRUE(outcome.registry == oldRegistry || outcome.registry == clean.registry);
                if (!outcome.bOk) {
                    // A failed update applies no setting: the key stays.
                    EXPECT_FALSE(outcome.bSettingsApplied);
                    EXPECT_EQ(outcome.registry, oldRegistry);
                }
                // A package that cannot be opened changes nothing.
                if (!calls[n].bInstalling && !outcome.bOk) {
                    EXPECT_TRUE(outcome.bOldAppKept);
                }
            }
        }
    }
    printf("| call | error | calls | OK | failed |\n|---|---|---|---|---|\n");
    for (const emu::DeviceCallInfo& info : DeviceFaults::Calls()) {
        for (DWORD dwError : info.errors) {
            auto row = table[{info.name, DeviceFaults::ErrorName(dwError)}];
            printf("| %s | %s | %d | %d | %d |\n", info.name, DeviceFaults::ErrorName(dwError).c_str(),
                   row.first + row.second, row.first, row.second);
        }
    }
}

}  // namespace
