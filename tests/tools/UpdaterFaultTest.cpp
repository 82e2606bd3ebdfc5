// msk-updater's dry runs of a device that fails: calls failed with --fail, a flash bounded with
// --flash-size, on a copy of the example device with the example package on its card. Real
// clock: each run takes a few seconds.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "UpdaterProcess.h"
#include "platform/emulator/device/DeviceFaults.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = MSK_BIN_DIR;
const std::string kExamples = std::string(MSK_SOURCE_DIR) + "/examples";
const char kOkMessage[] = "Update Application OK. Please remove the sdcard !";
const char kErrorMessage[] = "Update Application Error. Please Update Again !";

struct FaultCase {
    const char* name;
    std::vector<std::string> options;
    int nStatus;                        // -1: ended by SIGKILL, as a power loss
    std::string result;                 // the result dialog's message; empty: none shown
    std::string reason;                 // part of standard error; empty: nothing there
    bool bCalibrated;
};

void PrintTo(const FaultCase& row, std::ostream* os) { *os << row.name; }

class UpdaterFaultTest : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_device = fs::path(m_folder.Path()) / "device";
        fs::copy(kExamples + "/device", m_device, fs::copy_options::recursive);
        ProgramOutcome packed = RunProgram({kBin + "/msk", "create", "-o",
                                            (m_device / "fs/SDMMC/QAVApp.msk").string(), kExamples + "/package"});
        ASSERT_EQ(packed.nStatus, 0) << packed.err;
    }

    std::string JournalPath() const { return (fs::path(m_folder.Path()) / "journal.jsonl").string(); }

    TempFolder m_folder{"msk-fault"};
    fs::path m_device;
};

TEST_P(UpdaterFaultTest, TheDeviceAnswersAsItsCallsAndItsFlashDo)
{
    const FaultCase& row = GetParam();
    std::vector<std::string> argv = {kBin + "/msk-updater", "--device", m_device.string(), "--press", "ok",
                                     "--timeout", "30", "--journal", JournalPath()};
    argv.insert(argv.end(), row.options.begin(), row.options.end());

    ProgramOutcome outcome = RunProgram(argv);

    EXPECT_EQ(outcome.nStatus, row.nStatus) << outcome.err;
    std::vector<std::string> results, events;
    for (const JournalLine& line : ParseJournal(ReadTextFile(JournalPath()))) {
        events.push_back(line.event);
        if (line.event == "result")
            results.push_back(line.Field("message"));
    }
    EXPECT_EQ(results, row.result.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.result});
    if (row.reason.empty()) {
        EXPECT_EQ(ProgramMessages(outcome.err, "msk-updater"), "");
    } else {
        EXPECT_NE(outcome.err.find(row.reason), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "calibrate"), row.bCalibrated ? 1 : 0);
}

// The example package holds 625 bytes of files; the old application is deleted before it is
// written, so a flash of 625 bytes holds it and one of 600 does not.
INSTANTIATE_TEST_SUITE_P(Rows, UpdaterFaultTest, testing::Values(
    FaultCase{"PackageFitsTheFlash", {"--flash-size", "625"}, 0, kOkMessage, "", true},
    FaultCase{"PackageLargerThanTheFlash", {"--flash-size", "600"}, 4, kErrorMessage,
              "\\ResidentFlash2 is full: ", false},
    FaultCase{"FolderCannotBeCreated", {"--fail", "CreateDirectoryW:1=ERROR_DISK_FULL"}, 4, kErrorMessage,
              "the package is sound; the count or the file system failed", false},
    FaultCase{"NoCoreLibrary", {"--fail", "LoadLibraryW=ERROR_MOD_NOT_FOUND"}, 0, kOkMessage, "", false},
    FaultCase{"KeyCannotBeDeleted", {"--fail", "RegDeleteKeyW=ERROR_ACCESS_DENIED"}, 0, kOkMessage, "", true},
    FaultCase{"PowerLostWhileWriting", {"--fail", "WriteFile:2=power-off"}, -1, "", "", false}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// An old application of many files, which the device deletes after the installation began and
// before it reads the package's entries: the time a test has to change the package meanwhile.
void PutOldApplication(const fs::path& device, int nFiles)
{
    fs::path folder = device / "fs/ResidentFlash2/APP/old";
    fs::create_directories(folder);
    for (int i = 0; i < nFiles; ++i)
        std::ofstream(folder / ("f" + std::to_string(i)));
}

// A package of the example tree and a megabyte that does not compress, so that a cut through
// its middle leaves most of its blocks unread.
void PutLargePackage(const fs::path& tree, const fs::path& package)
{
    fs::copy(kExamples + "/package", tree, fs::copy_options::recursive);
    std::ofstream big(tree / "APP/big.bin", std::ios::binary);
    std::mt19937 random(1);
    for (int i = 0; i < (1 << 20) / 4; ++i) {
        uint32_t word = random();
        big.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
    big.close();
    ProgramOutcome packed = RunProgram({kBin + "/msk", "create", "-q", "-o", package.string(), tree.string()});
    ASSERT_EQ(packed.nStatus, 0) << packed.err;
}

// A package cut short on the card while the device installs it fails the update; the failure
// is told as the package's change, not as the damage the cut leaves, which would name a file
// that the device may have written whole.
TEST(UpdaterPackageChangeTest, APackageCutWhileItIsInstalledIsToldAsChanged)
{
    TempFolder folder{"msk-change"};
    ASSERT_FALSE(folder.Path().empty());
    fs::path device = fs::path(folder.Path()) / "device";
    fs::copy(kExamples + "/device", device, fs::copy_options::recursive);
    PutOldApplication(device, 20000);
    fs::path package = device / "fs/SDMMC/QAVApp.msk";
    PutLargePackage(fs::path(folder.Path()) / "tree", package);
    std::string journal = (fs::path(folder.Path()) / "journal.jsonl").string();

    RunningProgram updater;
    ASSERT_TRUE(updater.Start({kBin + "/msk-updater", "--device", device.string(), "--press", "ok", "--timeout",
                               "30", "--journal", journal}));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadTextFile(journal).find("Application Updating") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fs::resize_file(package, fs::file_size(package) / 2);

    int nStatus = updater.Wait(30000);
    ASSERT_TRUE(WIFEXITED(nStatus)) << updater.Err();
    EXPECT_EQ(WEXITSTATUS(nStatus), 4) << updater.Err();
    EXPECT_NE(updater.Err().find("\\SDMMC\\QAVApp.msk: the package changed while it was installed ("),
              std::string::npos)
        << updater.Err();
}

TEST(UpdaterFaultHelpTest, HelpNamesEveryCallThatCanFail)
{
    ProgramOutcome help = RunProgram({kBin + "/msk-updater", "--help"});
    ASSERT_EQ(help.nStatus, 0);
    for (const char* option : {"--fail CALL[:N]=ERROR", "--flash-size SIZE", "--card-size SIZE", "power-off"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    for (const emu::DeviceCallInfo& info : emu::DeviceFaults::Calls())
        EXPECT_NE(help.out.find(info.name), std::string::npos) << info.name;
}

}  // namespace
