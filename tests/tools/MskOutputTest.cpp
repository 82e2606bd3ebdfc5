// What each msk verb says with -q, without, and with -v, and when it draws its progress bar: on
// pipes, and on a terminal, whose type (TERM) decides whether it can draw.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "UpdaterProcess.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "tools/TestedMsk.h"

namespace fs = std::filesystem;

namespace {

// Read once at static initialization, before any test runs; Msk() and the terminal tests put the
// same string into their argument lists.
const std::string MSK = TestedMsk();
// The limit on the terminal runs, which call msk without the timeout program that Msk() puts in
// front of it.
const int WAIT_MS = 15000;

// An expected stream: its whole text, or how it starts.
struct Text {
    std::string text;
    bool whole;
};

Text Whole(const std::string& text)
{
    return Text{text, true};
}

Text Starts(const std::string& text)
{
    return Text{text, false};
}

// A prefix is compared with as many leading characters of the actual text. substr stops at the end
// of a shorter text, so output that breaks off early fails the comparison instead of throwing. The
// prefix branch adds the full stream to the message, since the comparison itself shows just its
// start.
void ExpectText(const std::string& actual, const Text& expected, const char* stream)
{
    if (expected.whole)
        EXPECT_EQ(actual, expected.text) << stream;
    else
        EXPECT_EQ(actual.substr(0, expected.text.size()), expected.text) << stream << ":\n" << actual;
}

const char OK_LINE[] = "msk: p.msk: OK: 3 entries (2 folders, 1 file), 3 bytes, 1 file inside APP, SHA-256 digest as "
                       "p.msk.sha256 says\n";
const char ENTRIES[] = "APP\\\nAPP\\config\\\nAPP\\x.ini\n";
// The bar of "testing" at its end, then spaces over it: a carriage return moves, nothing else.
const std::string TEST_BAR =
    "\rtesting [" + std::string(40, '#') + "] 100%\r" + std::string(55, ' ') + "\r";

class MskOutputTest : public testing::Test {
protected:
    // Each test gets its own folder with a package made by msk itself, so a broken create stops
    // every test here before its body.
    void SetUp() override
    {
        m_dir = m_folder.Path();
        // With an empty path the tree would be created under the root of the file system.
        ASSERT_FALSE(m_dir.empty());
        fs::create_directories(m_dir + "/tree/APP/config");
        // The temporary stream is closed at the end of the statement, so the three bytes are in
        // the file before create reads it.
        std::ofstream(m_dir + "/tree/APP/x.ini") << "abc";
        // The target that the extract cases name with -C.
        fs::create_directories(m_dir + "/x");
        ProgramOutcome created = Msk({"create", "-o", "p.msk", "tree"});
        ASSERT_EQ(created.nStatus, 0) << created.err;
    }

    // Runs msk in m_dir, so the words and the expected messages can use bare names such as p.msk.
    // A run that hangs is sent TERM after 20 seconds and KILL 5 seconds later, and its nonzero
    // status then fails the caller's check.
    ProgramOutcome Msk(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "20", MSK};
        argv.insert(argv.end(), words.begin(), words.end());
        return RunProgram(argv, m_dir);
    }

    TempFolder m_folder{"msk-output"};
    std::string m_dir;
};

struct OutputCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters and
    // digits.
    const char* name;
    std::vector<std::string> words;
    Text out;
    Text err;
};

class MskVerbOutputTest : public MskOutputTest, public testing::WithParamInterface<OutputCase> {};

// Both streams are checked in every case: an empty expected standard error is what shows that no
// bar is drawn on a pipe unless it is asked for.
TEST_P(MskVerbOutputTest, SaysWhatTheOptionsAsk)
{
    ProgramOutcome result = Msk(GetParam().words);

    EXPECT_EQ(result.nStatus, 0) << result.err;
    ExpectText(result.out, GetParam().out, "standard output");
    ExpectText(result.err, GetParam().err, "standard error");
}

// The list cases compare only the start of the heading, because the rows below it hold times that
// change from run to run. -q empties standard output but does not cancel --progress=always, whose
// bar goes to standard error.
INSTANTIATE_TEST_SUITE_P(Verbs, MskVerbOutputTest, testing::Values(
    OutputCase{"CreateQuiet", {"create", "-q", "-o", "q.msk", "tree"}, Whole(""), Whole("")},
    OutputCase{"Create", {"create", "-o", "q.msk", "tree"}, Whole(""), Whole("")},
    OutputCase{"CreateVerbose", {"create", "-v", "-o", "q.msk", "tree"}, Whole(ENTRIES), Whole("")},
    OutputCase{"CreateVerboseWithOthers", {"create", "-vj1", "-oq.msk", "tree"}, Whole(ENTRIES), Whole("")},
    OutputCase{"ListQuiet", {"list", "-q", "p.msk"}, Whole(""), Whole("")},
    OutputCase{"ListJsonQuiet", {"list", "--json", "--quiet", "p.msk"}, Whole(""), Whole("")},
    OutputCase{"List", {"list", "p.msk"}, Starts("kind    attribs         size  last write    "), Whole("")},
    OutputCase{"ListVerbose", {"list", "-v", "p.msk"},
               Starts("kind    attribs         size      stored      offset  creation    "), Whole("")},
    OutputCase{"TestQuiet", {"test", "-q", "p.msk"}, Whole(""), Whole("")},
    OutputCase{"Test", {"test", "p.msk"}, Whole(OK_LINE), Whole("")},
    OutputCase{"TestVerbose", {"test", "--verbose", "p.msk"}, Whole(std::string(ENTRIES) + OK_LINE), Whole("")},
    OutputCase{"TestProgressAlways", {"test", "--progress=always", "p.msk"}, Whole(OK_LINE), Whole(TEST_BAR)},
    OutputCase{"TestQuietProgressAlways", {"test", "-q", "--progress", "always", "p.msk"}, Whole(""),
               Whole(TEST_BAR)},
    OutputCase{"ExtractQuiet", {"extract", "-q", "-C", "x", "p.msk"}, Whole(""), Whole("")},
    OutputCase{"Extract", {"extract", "-C", "x", "p.msk"}, Whole(""), Whole("")},
    OutputCase{"ExtractVerbose", {"extract", "-vC", "x", "p.msk"}, Whole(ENTRIES), Whole("")}),
    [](const testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// Errors are what -q keeps.
TEST_F(MskOutputTest, QuietKeepsTheErrors)
{
    std::ofstream(m_dir + "/bad.msk") << "PK\x03\x04";

    ProgramOutcome listed = Msk({"list", "-q", "bad.msk"});
    // The intact package comes first: under -q it adds no line, and its success must not hide the
    // status 1 of the second.
    ProgramOutcome tested = Msk({"test", "-q", "p.msk", "bad.msk"});

    EXPECT_EQ(listed.nStatus, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "msk: bad.msk: not an update package (starts with 50 4B 03 04)\n");
    EXPECT_EQ(tested.nStatus, 1);
    EXPECT_EQ(tested.out, "");
    EXPECT_EQ(tested.err, "msk: bad.msk: not an update package (starts with 50 4B 03 04)\n");
}

// ---- on a terminal -------------------------------------------------------------------------

struct TerminalCase {
    const char* name;
    std::string type;               // TERM; empty: unset
    // Placed between "test" and "p.msk" on the command line.
    std::vector<std::string> options;
    bool bBar;                      // the bar is drawn
};

class MskProgressOnTerminalTest : public MskOutputTest, public testing::WithParamInterface<TerminalCase> {};

// Standard error on the terminal, standard output in a file: the terminal shows the bar alone.
TEST_P(MskProgressOnTerminalTest, DrawsTheBarWhereTheTerminalCanAndNeverAnEscapeCode)
{
    // The script takes m_dir as $1, enters it, shifts it away and runs the rest. The redirection
    // comes after cd, so out.txt lands in m_dir, and exec puts msk in the shell's place, so the
    // status waited for is its own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\" >out.txt", "sh", m_dir,
                                     MSK, "test"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    argv.push_back("p.msk");
    RunningProgram msk;
    ASSERT_TRUE(msk.StartOnTerminal(argv, 80, 24, GetParam().type));
    int nStatus = msk.Wait(WAIT_MS);

    // A raw wait status: WEXITSTATUS means something only once WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(msk.Out(), GetParam().bBar ? TEST_BAR : "");
    // True on both sides for -q alone; in the other cases the file must hold text, even where no
    // bar is drawn.
    EXPECT_EQ(ReadTextFile(m_dir + "/out.txt").empty(), GetParam().options == std::vector<std::string>{"-q"});
}

// XtermNever and DumbAlways show the option overruling the terminal's type in both directions.
INSTANTIATE_TEST_SUITE_P(Types, MskProgressOnTerminalTest, testing::Values(
    TerminalCase{"Xterm", "xterm", {}, true},
    TerminalCase{"XtermNever", "xterm", {"--progress=never"}, false},
    TerminalCase{"XtermQuiet", "xterm", {"-q"}, false},
    TerminalCase{"Dumb", "dumb", {}, false},
    TerminalCase{"DumbAlways", "dumb", {"--progress=always"}, true},
    TerminalCase{"Unset", "", {}, false}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// The entries and the bar share the terminal: each line is printed with the bar taken away, and
// at the end no trace of the bar is left.
TEST_F(MskOutputTest, VerboseLinesAndTheBarShareATerminal)
{
    RunningProgram msk;
    // Six rows hold the three entry lines and leave three that must be blank, where a leftover bar
    // would show.
    ASSERT_TRUE(msk.StartOnTerminal({"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", m_dir, MSK,
                                     "create", "-v", "-o", "q.msk", "tree"},
                                    80, 6));
    int nStatus = msk.Wait(WAIT_MS);

    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    // Without this check, a run that never drew a bar would pass the screen comparison below.
    EXPECT_NE(msk.Out().find("packing ["), std::string::npos) << msk.Out();
    EXPECT_EQ(msk.Screen().Rows(), (std::vector<std::string>{"APP\\", "APP\\config\\", "APP\\x.ini", "", "", ""}))
        << msk.ScreenText();
}

}  // namespace
