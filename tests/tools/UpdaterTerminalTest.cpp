// msk-updater on a terminal, read back as a user sees it: the dialogs cut to a small terminal and
// drawn again when it is resized, and one line with the outcome once the dialogs are gone.
// Real clock: a run takes up to a few seconds.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "UpdaterProcess.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The tests run msk-updater on a terminal held by RunningProgram and take turns with it: resize or
// type, wait until the screen shows a given text, then compare. The program runs at the same time
// as the test, so the text waited for is one that the previous size did not show. After Wait they
// check how the program ended, that the terminal is back in line mode, and what was left on the
// main screen. SetUp supplies a device copy with a freshly packed card; two tests remove the card
// folder again to hold the updater at its first dialog.
const std::string UPDATER = std::string(MSK_BIN_DIR) + "/msk-updater";
const std::string MSK = std::string(MSK_BIN_DIR) + "/msk";
const std::string EXAMPLES = std::string(MSK_SOURCE_DIR) + "/examples";

const int WAIT_MS = 15000;            // far beyond any run here: a hang fails, it does not stall

std::string Dump(const std::vector<std::string>& rows)
{
    // Empty rows add a newline too, so comparing two dumps also compares the number of rows, and a
    // failure prints as readable lines.
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

class UpdaterTerminalTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_device = fs::path(m_folder.Path()) / "device";
        fs::copy(EXAMPLES + "/device", m_device, fs::copy_options::recursive);
        ProgramOutcome packed = RunProgram({MSK, "create", "-o", (m_device / "fs/SDMMC/QAVApp.msk").string(),
                                            EXAMPLES + "/package"});
        ASSERT_EQ(packed.nStatus, 0) << packed.out << packed.err;
    }

    TempFolder m_folder{"msk-updater-terminal"};
    fs::path m_device;
};

TEST_F(UpdaterTerminalTest, DialogsAreCutToASmallTerminalAndDrawnAgainWhenItIsResized)
{
    // Without a card folder the updater stays at its first status, so the screen holds still while
    // the test compares it at three sizes.
    fs::remove_all(m_device / "fs/SDMMC");
    RunningProgram updater;
    ASSERT_TRUE(updater.StartOnTerminal({UPDATER, "--device", m_device.string(), "--timeout", "20"}, 40, 8));

    ASSERT_TRUE(updater.WaitForScreen("Finding the SD card", WAIT_MS)) << updater.ScreenText();
    // The dialog is six rows high and wider than 40 columns. Its rows are cut at the edge and not
    // wrapped, so the right border is missing and two of the eight rows stay empty.
    EXPECT_EQ(Dump(updater.Screen().Rows()), Dump({
        "+---------------------------------------",
        "|             Finding the SD card ...",
        "|",
        "|.......................................",
        "|.......................................",
        "+---------------------------------------",
        "",
        ""}));

    updater.Resize(60, 7);
    // The right-hand corner did not fit into 40 columns, so seeing it means the dialog was drawn
    // for the new width.
    ASSERT_TRUE(updater.WaitForScreen("-----+", WAIT_MS)) << updater.ScreenText();
    EXPECT_EQ(Dump(updater.Screen().Rows()), Dump({
        "+-----------------------------------------------------+",
        "|             Finding the SD card ...                 |",
        "|                                                     |",
        "|.....................................................|",
        "|.....................................................|",
        "+-----------------------------------------------------+",
        ""}));

    updater.Resize(20, 3);
    // The line end is part of the text: the border, 13 blanks and "Findin" make 1 + 13 + 6 = 20
    // columns. At 60 columns the row goes on with "g the SD card", so the old drawing cannot
    // match.
    ASSERT_TRUE(updater.WaitForScreen("|             Findin\n", WAIT_MS)) << updater.ScreenText();
    EXPECT_EQ(Dump(updater.Screen().Rows()), Dump({"+-------------------", "|             Findin", "|"}));

    // A single Escape byte closes the dialog, which ends the updater with status 1.
    updater.Type("\x1b");
    int nStatus = updater.Wait(WAIT_MS);
    // On Linux the -1 of a wait that ran out has its low seven bits set, and WIFEXITED wants them
    // zero, so a hang fails here too.
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 1);
    EXPECT_TRUE(updater.TerminalInLineMode());
    std::string out = updater.Out();
    // This sequence leaves the alternate screen. The last one is searched for, and it is 8 bytes
    // long, so the text from nLeft + 8 on is all that was written to the main screen afterwards.
    size_t nLeft = out.rfind("\x1b[?1049l");
    ASSERT_NE(nLeft, std::string::npos) << "the main screen is back";
    EXPECT_EQ(out.substr(nLeft + 8), "msk-updater: the update dialog was closed; no update, no restart\r\n");
}

TEST_F(UpdaterTerminalTest, CtrlCGivesTheTerminalBackAndEndsByTheSignal)
{
    fs::remove_all(m_device / "fs/SDMMC");
    RunningProgram updater;
    ASSERT_TRUE(updater.StartOnTerminal({UPDATER, "--device", m_device.string(), "--timeout", "20"}, 80, 24));
    ASSERT_TRUE(updater.WaitForScreen("Finding the SD card", WAIT_MS)) << updater.ScreenText();
    // The dialog is drawn before its loop reads keys one by one.
    for (int nWaitedMs = 0; updater.TerminalInLineMode() && nWaitedMs < WAIT_MS; nWaitedMs += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(updater.TerminalInLineMode()) << "keys are read one by one while the dialog waits";

    updater.Type("\x03");
    int nStatus = updater.Wait(WAIT_MS);

    // The updater has to die by SIGINT itself and not exit with a code, so that the shell that
    // started it can tell it was interrupted.
    ASSERT_TRUE(WIFSIGNALED(nStatus)) << nStatus;
    EXPECT_EQ(WTERMSIG(nStatus), SIGINT);
    EXPECT_TRUE(updater.TerminalInLineMode());
    EXPECT_EQ(updater.ScreenText().find("Finding"), std::string::npos) << "the main screen is back";
}

// One way to leave the result dialog, with the exit status and the line it must produce. The name
// becomes part of the test's name, so it has to be unique and made of letters and digits.
struct ResultCase {
    const char* name;
    std::string timeout;
    std::string answer;          // typed at the result dialog; empty: nothing
    int nStatus;
    std::string lastLine;        // on the main screen once the dialogs are gone
};

class UpdaterResultOnTerminalTest : public UpdaterTerminalTest, public testing::WithParamInterface<ResultCase> {};

TEST_P(UpdaterResultOnTerminalTest, TheOutcomeIsTheLineLeftOnTheTerminal)
{
    RunningProgram updater;
    ASSERT_TRUE(updater.StartOnTerminal({UPDATER, "--device", m_device.string(), "--timeout", GetParam().timeout},
                                        80, 24));
    // The card and its package are in place here, so the updater goes through all its phases
    // unaided; the button appears with the result dialog.
    ASSERT_TRUE(updater.WaitForScreen("[ OK ]", WAIT_MS)) << updater.ScreenText();
    // Nothing else wakes the loop while the result dialog waits for its key.
    updater.Resize(40, 10);
    // At 40 columns the row is cut after "remove": the border, 3 blanks and 36 characters of the
    // message. The line end in the text rules out the wider drawing.
    EXPECT_TRUE(updater.WaitForScreen("|   Update Application OK. Please remove\n", 3000)) << updater.ScreenText();
    updater.Resize(80, 24);
    EXPECT_TRUE(updater.WaitForScreen("Please remove the sdcard ! |", 3000)) << updater.ScreenText();
    // An empty answer types nothing, which leaves the dialog to the updater's own timeout.
    updater.Type(GetParam().answer);
    int nStatus = updater.Wait(WAIT_MS);

    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), GetParam().nStatus);
    EXPECT_TRUE(updater.TerminalInLineMode());
    std::vector<std::string> rows = updater.Screen().Rows();
    // The screen has a row for each terminal line, so the unused ones below the outcome are
    // dropped to reach the last line written. The check after the loop protects back() from an
    // empty list.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), GetParam().lastLine) << updater.ScreenText();
}

// The 4.5 s have to be long enough for the run to reach the result dialog, since the expected line
// names that dialog; the timeout then ends the updater with status 3.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdaterResultOnTerminalTest,
    testing::Values(
        ResultCase{"Enter", "20", "\r", 0, "msk-updater: Update Application OK. Please remove the sdcard !"},
        ResultCase{"Nothing", "4.5", "", 3, "msk-updater: timed out after 4.5 s at the result dialog"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

}  // namespace
