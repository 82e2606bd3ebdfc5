#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "UpdaterProcess.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string UPDATER = std::string(MSK_BIN_DIR) + "/msk-updater";

const int EXIT_RESTARTED = 0;
const int EXIT_NO_RESTART = 1;
const int EXIT_USAGE = 2;
const int EXIT_TIMED_OUT = 3;
const int EXIT_UPDATE_FAILED = 4;

// Every file and folder below root with its contents, to tell that nothing was touched.
std::vector<std::string> Snapshot(const fs::path& root)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string entry = it->path().lexically_relative(root).string();
        if (it->is_regular_file())
            entry += "=" + ReadTextFile(it->path());
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The journal's events, each as its name and its title, text or message.
std::vector<std::string> Events(const std::string& journal)
{
    std::vector<std::string> events;
    for (const JournalLine& line : ParseJournal(journal)) {
        std::string event = line.event;
        for (const char* name : {"title", "text", "message"}) {
            std::string value = line.Field(name);
            if (!value.empty())
                event += " " + value;
        }
        events.push_back(event);
    }
    return events;
}

class UpdaterCliTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        m_device = m_root / "device";
        fs::create_directories(m_device);
    }

    // Runs msk-updater with input on its standard input; "DEVICE" and "JOURNAL" in an
    // argument stand for the device folder and the journal in the test folder.
    ProgramOutcome Run(std::vector<std::string> args, const std::string& input = "") const
    {
        std::vector<std::string> argv = {UPDATER};
        for (std::string& arg : args) {
            if (arg.compare(0, 6, "DEVICE") == 0)
                arg = m_device.string() + arg.substr(6);
            else if (arg == "JOURNAL")
                arg = JournalPath();
            argv.push_back(arg);
        }
        return RunProgram(argv, "", input);
    }

    void WriteDeviceFile(const std::string& relative, const std::string& bytes) const
    {
        fs::path path = m_device / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string Journal() const { return ReadTextFile(JournalPath()); }
    std::string JournalPath() const { return (m_root / "journal.jsonl").string(); }

    TempFolder m_folder{"msk-updater-cli"};
    fs::path m_root;
    fs::path m_device;
};

// ---- Refusals: nothing on the device is touched -------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string registry;               // registry.reg; empty: none
    std::vector<std::string> args;
    std::string message;                // part of the error
};

class UpdaterRefusalTest : public UpdaterCliTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(UpdaterRefusalTest, FailsWithUsageStatusAndLeavesTheDevice)
{
    if (!GetParam().registry.empty())
        WriteDeviceFile("registry.reg", GetParam().registry);
    std::vector<std::string> before = Snapshot(m_device);

    ProgramOutcome outcome = Run(GetParam().args);

    EXPECT_EQ(outcome.nStatus, EXIT_USAGE);
    EXPECT_EQ(outcome.err.rfind("msk-updater: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    EXPECT_EQ(Snapshot(m_device), before);
    EXPECT_FALSE(fs::exists(JournalPath())) << "no journal before the device is usable";
}

const char MALFORMED_REGISTRY[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\r\n"
    "\"Folder\"=\"SDMMC\r\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, UpdaterRefusalTest,
    testing::Values(
        RefusalCase{"MissingDeviceFolder", "", {"--device", "DEVICE/absent", "--press", "ok", "--journal", "JOURNAL"},
                    "absent"},
        RefusalCase{"MalformedRegistry", MALFORMED_REGISTRY,
                    {"--device", "DEVICE", "--press", "ok", "--journal", "JOURNAL"}, "registry.reg:4"},
        RefusalCase{"NobodyToAnswerTheResult", "", {"--device", "DEVICE", "--timeout", "2", "--journal", "JOURNAL"},
                    "give --press ok or --press cancel"},
        RefusalCase{"UnknownOption", "", {"--device", "DEVICE", "--frobnicate"}, "'--frobnicate'"},
        RefusalCase{"MissingValue", "", {"--device", "DEVICE", "--timeout"}, "--timeout"},
        RefusalCase{"BadPress", "", {"--device", "DEVICE", "--press", "maybe"}, "'maybe'"},
        RefusalCase{"NonNumericTimeout", "", {"--device", "DEVICE", "--timeout", "2s"}, "'2s'"},
        RefusalCase{"NoDevice", "", {"--timeout", "2"}, "--device"},
        RefusalCase{"UnknownCallToFail", "", {"--device", "DEVICE", "--fail", "WriteFileW=ERROR_DISK_FULL"},
                    "'WriteFileW' is none of the calls that can fail"},
        RefusalCase{"CallNumberZero", "", {"--device", "DEVICE", "--fail", "WriteFile:0=ERROR_DISK_FULL"},
                    "'0' is not a call number from 1"},
        RefusalCase{"UnknownError", "", {"--device", "DEVICE", "--fail", "WriteFile=DISK_FULL"},
                    "'DISK_FULL' is no Windows error"},
        RefusalCase{"FailWithoutError", "", {"--device", "DEVICE", "--fail", "WriteFile"}, "CALL=ERROR"},
        RefusalCase{"EmptyFlash", "", {"--device", "DEVICE", "--flash-size", "0"}, "--flash-size must be a size"},
        RefusalCase{"UnknownSizeUnit", "", {"--device", "DEVICE", "--card-size", "2MB"}, "'2MB'"},
        RefusalCase{"JournalOnTheRegistry", "", {"--device", "DEVICE", "--press", "ok", "--journal", "DEVICE/registry.reg"},
                    "the journal cannot be the device's registry file"},
        RefusalCase{"JournalInsideTheFileSystem", "",
                    {"--device", "DEVICE", "--press", "ok", "--journal", "DEVICE/fs/../fs/journal.jsonl"},
                    "the journal cannot be written inside the device's file system"},
        RefusalCase{"TimeoutZero", "", {"--device", "DEVICE", "--timeout", "0"}, "'0'"},
        RefusalCase{"TimeoutBelowAMillisecond", "", {"--device", "DEVICE", "--timeout", "0.0004"}, "'0.0004'"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// ---- Runs on the real clock ----------------------------------------------------------------

TEST_F(UpdaterCliTest, WithoutACardItLooksForItUntilTheTimeout)
{
    ProgramOutcome outcome = Run({"--device", "DEVICE", "--press", "ok", "--timeout", "2", "--journal", "JOURNAL"});

    EXPECT_EQ(outcome.nStatus, EXIT_TIMED_OUT) << outcome.err;
    EXPECT_EQ(Events(Journal()), (std::vector<std::string>{"status Finding the SD card ...", "timeout"}));
    EXPECT_TRUE(fs::is_directory(m_device / "fs")) << "the file system is created when missing";
}

TEST_F(UpdaterCliTest, ClosesTheCompanionsThenLooksForThePackageOnTheCard)
{
    fs::create_directories(m_device / "fs" / "SDMMC");

    ProgramOutcome outcome = Run({"--device", "DEVICE", "--window", "MUSIC_TEZ", "--window",
                                  "OKB_PHONELINK", "--press", "ok", "--timeout", "1.5", "--journal", "JOURNAL"});

    EXPECT_EQ(outcome.nStatus, EXIT_TIMED_OUT) << outcome.err;
    EXPECT_EQ(Events(Journal()), (std::vector<std::string>{
                                     "close-request MUSIC_TEZ",
                                     "close-request OKB_PHONELINK",
                                     "status Finding the SD card ...",
                                     "status Finding the application  packet ...",
                                     "timeout",
                                 }));
}

// The card folder named by the registry holds something called like the package that is no
// package: the run fails, the result is answered, and the device restarts.
TEST_F(UpdaterCliTest, LooksInTheRegistrysCardFolderAndRestartsAfterTheResult)
{
    WriteDeviceFile("registry.reg",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\r\n"
                    "\"Folder\"=\"Storage Card\"\r\n");
    fs::create_directories(m_device / "fs" / "Storage Card" / "QAVApp.msk");
    fs::create_directories(m_device / "fs" / "SDMMC");

    ProgramOutcome outcome = Run({"--device", "DEVICE", "--press", "ok", "--timeout", "20",
                                  "--journal", "JOURNAL"});

    EXPECT_EQ(outcome.nStatus, EXIT_UPDATE_FAILED) << outcome.err;
    EXPECT_EQ(ProgramMessages(outcome.err, "msk-updater"),
              "msk-updater: update failed: \\Storage Card\\QAVApp.msk: cannot open: not a file\n");
    std::vector<std::string> events = Events(Journal());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "result Update Application Error. Please Update Again !");
    EXPECT_EQ(events[events.size() - 2], "restart");
    EXPECT_EQ(events.back(), "outcome");
}

TEST_F(UpdaterCliTest, EnterOnTheUpdateDialogEndsItWithoutARestart)
{
    RunningProgram updater;
    ASSERT_TRUE(updater.StartOnTerminal({UPDATER, "--device", m_device.string(), "--timeout", "20",
                                         "--journal", JournalPath()}, 80, 24));
    ASSERT_TRUE(updater.WaitForScreen("Finding the SD card ...", 10000)) << updater.ScreenText();
    updater.Type("\r");
    int nStatus = updater.Wait(10000);

    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), EXIT_NO_RESTART) << updater.Out();
    EXPECT_EQ(Events(Journal()), (std::vector<std::string>{"status Finding the SD card ...", "outcome"}));
}

TEST_F(UpdaterCliTest, HelpListsEveryOptionAndVersionComesFromTheResources)
{
    ProgramOutcome help = Run({"--help"});
    EXPECT_EQ(help.nStatus, 0);
    for (const char* option : {"--device DIR", "--window TITLE", "--press ok|cancel", "--timeout SECONDS",
                               "--journal FILE", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    EXPECT_EQ(Run({"-h"}).out, help.out);

    ProgramOutcome version = Run({"--version"});
    EXPECT_EQ(version.nStatus, 0);
    EXPECT_EQ(version.out, "msk-updater 1.0.0.1\n");
}

}  // namespace
