// How a run of msk-updater ends, as a script sees it: the exit status, the line on standard
// error, and the journal's final event; and what it refuses at start (a second run on the same
// device, a journal that is no file). Real clock: a run takes up to a few seconds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UpdaterProcess.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string UPDATER = std::string(MSK_BIN_DIR) + "/msk-updater";
const std::string MSK = std::string(MSK_BIN_DIR) + "/msk";
const std::string EXAMPLES = std::string(MSK_SOURCE_DIR) + "/examples";

const int EXIT_RESTARTED = 0;
const int EXIT_USAGE = 2;
const int EXIT_TIMED_OUT = 3;
const int EXIT_UPDATE_FAILED = 4;

const int RUN_LIMIT_MS = 20000;       // far beyond any run here: a hang fails, it does not stall

// A journal text as it reads unescaped (\\ and \" as one character).
std::string Unescaped(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// The device preparations below reach into the fixture, so its parts are public.
class UpdaterEndTest : public testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        m_device = m_dir / "device";
        fs::copy(EXAMPLES + "/device", m_device, fs::copy_options::recursive);
        Pack(EXAMPLES + "/package");
    }

    void Pack(const std::string& tree)
    {
        ProgramOutcome packed = RunProgram({MSK, "create", "-o", Package().string(), tree});
        ASSERT_EQ(packed.nStatus, 0) << packed.out << packed.err;
    }

    fs::path Package() const { return m_device / "fs/SDMMC/QAVApp.msk"; }
    std::string JournalPath() const { return (m_dir / "journal.jsonl").string(); }
    std::vector<JournalLine> Journal() const { return ParseJournal(ReadTextFile(JournalPath())); }

    std::vector<std::string> Args(const std::vector<std::string>& extra) const
    {
        std::vector<std::string> argv = {UPDATER, "--device", m_device.string(), "--journal", JournalPath()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    TempFolder m_folder{"msk-updater-end"};
    fs::path m_dir;
    fs::path m_device;
};

// ---- Every way a run ends -------------------------------------------------------------------

void Unchanged(UpdaterEndTest&) {}

void DamagePackage(UpdaterEndTest& test)
{
    std::string image = ReadTextFile(test.Package());
    image.back() ^= 0x5A;    // inside the last block's zlib stream
    std::ofstream(test.Package(), std::ios::binary | std::ios::trunc) << image;
}

// A sound package that the device cannot install: its flash holds a file where the folder goes.
void BlockTheFlash(UpdaterEndTest& test)
{
    fs::path flash = test.m_device / "fs/ResidentFlash2";
    fs::remove_all(flash);
    std::ofstream(flash) << "in the way";
}

void RemoveCard(UpdaterEndTest& test)
{
    fs::remove_all(test.m_device / "fs/SDMMC");
}

void RemovePackage(UpdaterEndTest& test)
{
    fs::remove(test.Package());
}

// An installation that lasts long on the real clock (a large file of zeros, which packs small),
// so that the deadline falls inside it: the run starts at the 1.5 s tick, the deadline at 1.8 s
// leaves a late tick room, and the installation lasts well past it.
void PackALargeApplication(UpdaterEndTest& test)
{
    fs::path tree = test.m_dir / "large";
    fs::copy(EXAMPLES + "/package", tree, fs::copy_options::recursive);
    std::ofstream(tree / "APP/zeros.bin").close();
    fs::resize_file(tree / "APP/zeros.bin", 320u << 20);
    test.Pack(tree.string());
}

struct EndCase {
    const char* name;
    void (*prepare)(UpdaterEndTest&);
    std::vector<std::string> args;
    int nStatus;
    std::string event;          // the journal's final event
    std::string field;          // one of its fields
    std::string value;          // the field's text, unescaped
    std::string err;            // the start of standard error; empty: nothing there
};

class UpdaterEndingTest : public UpdaterEndTest, public testing::WithParamInterface<EndCase> {};

TEST_P(UpdaterEndingTest, EndsWithItsStatusAndAFinalEventThatSaysWhy)
{
    const EndCase& row = GetParam();
    row.prepare(*this);

    RunningProgram updater;
    ASSERT_TRUE(updater.Start(Args(row.args)));
    int nStatus = updater.Wait(RUN_LIMIT_MS);

    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), row.nStatus) << updater.Err();
    std::vector<JournalLine> journal = Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().event, row.event);
    EXPECT_EQ(Unescaped(journal.back().Field(row.field)), row.value);
    int nFinal = 0;
    for (const JournalLine& line : journal)
        nFinal += line.event == "outcome" || line.event == "timeout" || line.event == "interrupted";
    EXPECT_EQ(nFinal, 1);
    std::string messages = ProgramMessages(updater.Err(), "msk-updater");
    if (row.err.empty()) {
        EXPECT_EQ(messages, "");
    } else {
        EXPECT_EQ(messages.substr(0, row.err.size()), row.err);
    }
    if (row.nStatus == EXIT_UPDATE_FAILED) {
        EXPECT_EQ(messages, "msk-updater: update failed: " + Unescaped(journal.back().Field("reason")) + "\n");
    }
    for (const JournalLine& line : journal) {
        if (row.nStatus == EXIT_TIMED_OUT) {
            EXPECT_NE(line.event, "calibrate") << "a run cut short applies nothing after the cut";
        }
    }
}

const std::vector<std::string> PRESS = {"--press", "ok", "--timeout", "20"};

INSTANTIATE_TEST_SUITE_P(
    Ways, UpdaterEndingTest,
    testing::Values(
        EndCase{"Updated", Unchanged, PRESS, EXIT_RESTARTED, "outcome", "result", "ok", ""},
        EndCase{"DamagedPackage", DamagePackage, PRESS, EXIT_UPDATE_FAILED, "outcome", "result", "failed",
                "msk-updater: update failed: \\SDMMC\\QAVApp.msk: entry "},
        EndCase{"SoundPackageUnwritableFlash", BlockTheFlash, PRESS, EXIT_UPDATE_FAILED, "outcome", "reason",
                "\\SDMMC\\QAVApp.msk: the package is sound; the count or the file system failed: 4 files "
                "expected below \\ResidentFlash2\\APP, 0 found; \\ResidentFlash2\\APP\\bin\\logo.bin was not "
                "written",
                "msk-updater: update failed: \\SDMMC\\QAVApp.msk: the package is sound"},
        EndCase{"NoCard", RemoveCard, {"--press", "ok", "--timeout", "1"}, EXIT_TIMED_OUT, "timeout", "waiting",
                "waiting for the SD card folder \\SDMMC",
                "msk-updater: timed out after 1 s waiting for the SD card folder \\SDMMC\n"},
        EndCase{"NoPackage", RemovePackage, {"--press", "ok", "--timeout", "1.5"}, EXIT_TIMED_OUT, "timeout",
                "waiting", "waiting for the package \\SDMMC\\QAVApp.msk",
                "msk-updater: timed out after 1.5 s waiting for the package \\SDMMC\\QAVApp.msk\n"},
        EndCase{"InsideTheInstallation", PackALargeApplication, {"--press", "ok", "--timeout", "1.8"},
                EXIT_TIMED_OUT, "timeout", "waiting", "installing the package",
                "msk-updater: timed out after 1.8 s installing the package\n"}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ---- Interrupted ----------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int nSignal;
};

class UpdaterSignalTest : public UpdaterEndTest, public testing::WithParamInterface<SignalCase> {};

// The signal ends the program itself, which the shell reports as 128 + the signal.
TEST_P(UpdaterSignalTest, IsJournaledAndEndsTheProgramByThatSignal)
{
    RemoveCard(*this);
    RunningProgram updater;
    ASSERT_TRUE(updater.Start(Args({"--press", "ok", "--timeout", "20"})));
    ASSERT_FALSE(WaitForJournalEvent(JournalPath(), "status", RUN_LIMIT_MS).empty());

    updater.Signal(GetParam().nSignal);
    int nStatus = updater.Wait(RUN_LIMIT_MS);

    ASSERT_TRUE(WIFSIGNALED(nStatus)) << nStatus;
    EXPECT_EQ(WTERMSIG(nStatus), GetParam().nSignal);
    std::vector<JournalLine> journal = Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().event, "interrupted");
    EXPECT_EQ(journal.back().Field("signal"), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Signals, UpdaterSignalTest,
                         testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                                         SignalCase{"SIGHUP", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// ---- One updater per device -----------------------------------------------------------------

TEST_F(UpdaterEndTest, ASecondUpdaterOnTheSameDeviceIsRefusedAndNamesTheFirst)
{
    RemoveCard(*this);
    RunningProgram first;
    ASSERT_TRUE(first.Start(Args({"--press", "ok", "--timeout", "20"})));
    ASSERT_FALSE(WaitForJournalEvent(JournalPath(), "status", RUN_LIMIT_MS).empty());

    std::string secondJournal = (m_dir / "second.jsonl").string();
    ProgramOutcome second = RunProgram({UPDATER, "--device", m_device.string(), "--press", "ok", "--timeout",
                                        "20", "--journal", secondJournal});

    EXPECT_EQ(second.nStatus, EXIT_USAGE);
    EXPECT_EQ(second.err, "msk-updater: " + m_device.string() + ": in use by another msk-updater (pid " +
                              std::to_string(first.Pid()) + ")\n");
    EXPECT_FALSE(fs::exists(secondJournal)) << "refused before its journal is opened";

    first.Signal(SIGTERM);
    first.Wait(RUN_LIMIT_MS);
    ProgramOutcome after = RunProgram({UPDATER, "--device", m_device.string(), "--press", "ok", "--timeout", "0.5"});
    EXPECT_EQ(after.nStatus, EXIT_TIMED_OUT) << "the lock goes with the process that held it: " << after.err;
}

// ---- The journal: a file, or a terminal or pipe already open --------------------------------

struct JournalCase {
    const char* name;
    std::string journal;        // "DIR/..." stands for the test folder
    int nStatus;
    std::string err;            // part of standard error; empty: the journal is written
};

class UpdaterJournalTest : public UpdaterEndTest, public testing::WithParamInterface<JournalCase> {};

TEST_P(UpdaterJournalTest, IsARegularFileOrAnOpenDescriptorAndNeverWaitsAtStart)
{
    RemoveCard(*this);
    ASSERT_EQ(mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    std::string journal = GetParam().journal;
    if (journal.compare(0, 3, "DIR") == 0)
        journal = m_dir.string() + journal.substr(3);

    RunningProgram updater;
    ASSERT_TRUE(updater.Start({UPDATER, "--device", m_device.string(), "--press", "ok", "--timeout", "0.5",
                               "--journal", journal}));
    int nStatus = updater.Wait(RUN_LIMIT_MS);

    ASSERT_TRUE(WIFEXITED(nStatus)) << "ended within the limit: " << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), GetParam().nStatus) << updater.Err();
    if (GetParam().err.empty()) {
        std::vector<JournalLine> lines = ParseJournal(updater.Out());
        ASSERT_FALSE(lines.empty()) << updater.Out();
        EXPECT_EQ(lines.back().event, "timeout");
    } else {
        EXPECT_NE(updater.Err().find(GetParam().err), std::string::npos) << updater.Err();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UpdaterJournalTest,
    testing::Values(
        JournalCase{"FifoNobodyReads", "DIR/fifo", EXIT_USAGE, "/fifo: not a regular file"},
        JournalCase{"Folder", "DIR", EXIT_USAGE, ": not a regular file"},
        JournalCase{"Device", "/dev/null", EXIT_USAGE, "/dev/null: not a regular file"},
        JournalCase{"DescriptorNotOpen", "/dev/fd/97", EXIT_USAGE, "/dev/fd/97: Bad file descriptor"},
        JournalCase{"StandardOutputOpen", "/dev/stdout", EXIT_TIMED_OUT, ""}),
    [](const testing::TestParamInfo<JournalCase>& info) { return info.param.name; });

// A pipe is taken as the program's own standard output, which its reader already holds; it
// carries the journal alone, the dialogs' texts going to standard error.
TEST_F(UpdaterEndTest, AJournalOnStandardOutputGoesDownAPipe)
{
    RemoveCard(*this);
    ProgramOutcome piped = RunProgram({"/bin/sh", "-c", "\"$0\" --device \"$1\" --press ok --timeout 0.5 "
                                                        "--journal /dev/stdout | cat",
                                       UPDATER, m_device.string()});

    std::vector<JournalLine> lines = ParseJournal(piped.out);
    ASSERT_GE(lines.size(), 2u) << piped.out << piped.err;
    EXPECT_EQ(lines.front().event, "status");
    EXPECT_EQ(lines.back().event, "timeout");
    for (const JournalLine& line : lines) {
        EXPECT_EQ(line.line.rfind("{\"event\":\"", 0), 0u) << line.line;
        EXPECT_EQ(line.line.back(), '}') << line.line;
    }
    EXPECT_NE(piped.err.find("Finding the SD card ...\n"), std::string::npos) << piped.err;
}

// A journal whose reader goes away ends the run where it stands, as a program in a pipeline
// ends: SIGPIPE's status, the reason on standard error, nothing more done to the device.
TEST_F(UpdaterEndTest, AJournalReaderThatGoesAwayStopsTheRunWhereItStands)
{
    ProgramOutcome piped = RunProgram({"/bin/bash", "-c", "set -o pipefail; \"$0\" --device \"$1\" --press ok "
                                                          "--timeout 20 --journal /dev/stdout | head -n 1",
                                       UPDATER, m_device.string()});

    EXPECT_EQ(piped.nStatus, 141) << piped.err;
    EXPECT_EQ(ParseJournal(piped.out).size(), 1u) << piped.out;
    EXPECT_EQ(ProgramMessages(piped.err, "msk-updater"),
              "msk-updater: the journal's reader went away (a broken pipe): stopped waiting for the package "
              "\\SDMMC\\QAVApp.msk\n");
    EXPECT_TRUE(fs::exists(m_device / "fs/ResidentFlash2/APP/stale.log"));
}

}  // namespace
