/*
 * Runs modal dialogs under keys, button presses, the close control and automatic answers, and
 * checks which commands their procedures receive. The scripts push input from onInit or onTimer,
 * and the dialog's own loop takes it up; where no command is expected, a timer ends the dialog so
 * that RunDialog returns. A separate table checks how raw bytes decode into keys. The last test
 * joins both halves, feeding a byte through a pipe in place of standard input until it answers a
 * dialog.
 */
#include "WindowTestSupport.h"

#include <unistd.h>

#include "platform/emulator/device/DeviceClock.h"
#include "platform/emulator/display/KeyboardInput.h"

namespace {

constexpr UINT_PTR TICK_TIMER = 102;

// How the input reaches the dialog.
enum class Press { Enter, Escape, Close, ClickOk, AutoEnter, AutoEscape };

struct KeyCase {
    const char* pszName;
    int nTemplate;
    Press press;
    int nExpectedCommand;      // 0: none, the dialog keeps running
};

class DialogKeyTest : public WindowSystemTest, public testing::WithParamInterface<KeyCase> {};

void GiveInput(HWND hDlg, const KeyCase& keyCase)
{
    switch (keyCase.press) {
    case Press::Enter: emu::PushKey(VK_RETURN); break;
    case Press::Escape: emu::PushKey(VK_ESCAPE); break;
    case Press::Close: emu::PressClose(hDlg); break;
    case Press::ClickOk: emu::PressButton(GetDlgItem(hDlg, IDOK)); break;
    // The automatic answers are armed before the dialog is created, so nothing is left to push
    // here.
    default: break;
    }
}

TEST_P(DialogKeyTest, InputReachesTheDialogAsWindowsDialogsTakeIt)
{
    const KeyCase& keyCase = GetParam();
    // The answer is tied to RESULT_TEMPLATE whichever template the case runs. The last row runs
    // CONFIRM_TEMPLATE with it armed and so expects no command at all.
    if (keyCase.press == Press::AutoEnter)
        emu::SetAutoAnswer(RESULT_TEMPLATE, VK_RETURN);
    if (keyCase.press == Press::AutoEscape)
        emu::SetAutoAnswer(RESULT_TEMPLATE, VK_ESCAPE);
    DialogScript script;
    HWND hCommandControl = nullptr;      // the command comes with its button, when there is one
    script.onInit = [&](HWND hDlg) {
        // Null where the template has no such control, as for Escape on RETRY_TEMPLATE; the
        // command must then carry 0 as its control.
        hCommandControl = GetDlgItem(hDlg, keyCase.nExpectedCommand);
        GiveInput(hDlg, keyCase);
        // The way out for a case without a command. Where a command does come, it ends the dialog
        // before this tick is due.
        SetTimer(hDlg, TICK_TIMER, 1000, nullptr);
    };
    script.onTimer = [](HWND hDlg, UINT_PTR) { EndDialog(hDlg, 0); };

    RunDialog(keyCase.nTemplate, script);

    if (!keyCase.nExpectedCommand) {
        EXPECT_TRUE(script.commands.empty());
        return;
    }
    // Comparing the whole list also catches a command that is delivered twice.
    EXPECT_EQ(script.commands, std::vector<int>{keyCase.nExpectedCommand});
    EXPECT_EQ(script.commandControls, std::vector<LPARAM>{reinterpret_cast<LPARAM>(hCommandControl)});
}

INSTANTIATE_TEST_SUITE_P(Presses, DialogKeyTest, testing::Values(
    KeyCase{"EnterIsOk", CONFIRM_TEMPLATE, Press::Enter, IDOK},
    KeyCase{"EscapeIsCancel", CONFIRM_TEMPLATE, Press::Escape, IDCANCEL},
    KeyCase{"CloseControlIsCancel", CONFIRM_TEMPLATE, Press::Close, IDCANCEL},
    KeyCase{"ClickOnOk", CONFIRM_TEMPLATE, Press::ClickOk, IDOK},
    KeyCase{"EnterIsTheDefaultButton", RETRY_TEMPLATE, Press::Enter, RETRY_ID},
    KeyCase{"EscapeWithoutCancelButton", RETRY_TEMPLATE, Press::Escape, IDCANCEL},
    KeyCase{"NoCloseControlWithoutSystemMenu", RETRY_TEMPLATE, Press::Close, 0},
    KeyCase{"EnterWithoutOkButton", UPDATE_TEMPLATE, Press::Enter, IDOK},
    KeyCase{"CloseControlOfTheResultDialog", RESULT_TEMPLATE, Press::Close, IDCANCEL},
    KeyCase{"AutoAnswerOk", RESULT_TEMPLATE, Press::AutoEnter, IDOK},
    KeyCase{"AutoAnswerCancel", RESULT_TEMPLATE, Press::AutoEscape, IDCANCEL},
    KeyCase{"AutoAnswerForTheResultDialogOnly", CONFIRM_TEMPLATE, Press::AutoEnter, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.pszName); });

class KeyboardTest : public WindowSystemTest {};

TEST_F(KeyboardTest, KeysGoToTheTopmostDialogNotToItsDisabledOwner)
{
    emu::SetAutoAnswer(RESULT_TEMPLATE, VK_RETURN);
    DialogScript outer;
    DialogScript inner;
    // Keeps the outer dialog open on a stray command, so that one meant for the inner dialog would
    // show up in outer.commands.
    outer.bEndOnCommand = false;
    outer.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 500, nullptr); };
    outer.onTimer = [&](HWND hDlg, UINT_PTR) {
        // Stopped before the nested dialog starts its own loop, where a further 500 ms tick could
        // enter this handler again and open another inner dialog.
        KillTimer(hDlg, TICK_TIMER);
        EXPECT_EQ(RunDialog(RESULT_TEMPLATE, inner, hDlg), IDOK);
        EXPECT_EQ(emu::TopmostDialog(), hDlg);
        emu::PushKey(VK_ESCAPE);
        // Still in time for the Escape above: the key is only queued, and its command comes after
        // this handler has returned to the outer loop.
        outer.bEndOnCommand = true;
    };

    EXPECT_EQ(RunDialog(UPDATE_TEMPLATE, outer), IDCANCEL);
    EXPECT_EQ(inner.commands, std::vector<int>{IDOK});
    EXPECT_EQ(outer.commands, std::vector<int>{IDCANCEL});
}

TEST_F(KeyboardTest, ADisabledButtonOrDialogTakesNoPress)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        // Both buttons are disabled before any input is given, so each of the four presses meets a
        // disabled target. The close control is refused too, since it would give IDCANCEL.
        EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
        EnableWindow(GetDlgItem(hDlg, IDCANCEL), FALSE);
        emu::PushKey(VK_RETURN);
        emu::PressButton(GetDlgItem(hDlg, IDOK));
        emu::PushKey(VK_ESCAPE);
        emu::PressClose(hDlg);
        SetTimer(hDlg, TICK_TIMER, 100, nullptr);
    };
    script.onTimer = [](HWND hDlg, UINT_PTR) { EndDialog(hDlg, 0); };

    RunDialog(CONFIRM_TEMPLATE, script);
    EXPECT_TRUE(script.commands.empty());
}

struct DecodeCase {
    const char* pszBytes;
    std::vector<int> keys;
};

// Prints the bytes quoted and escaped, so that a failing row with control characters can be read.
void PrintTo(const DecodeCase& decodeCase, std::ostream* pOut)
{
    *pOut << testing::PrintToString(std::string(decodeCase.pszBytes));
}

class KeyDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecodeTest, BytesFromStandardInputBecomeKeys)
{
    std::string bytes = GetParam().pszBytes;
    EXPECT_EQ(emu::KeyboardInput::DecodeKeys(bytes.data(), bytes.size()), GetParam().keys);
}

// A carriage return with its newline is one Enter, while two newlines are two. An escape byte
// counts as the key only when nothing follows it; otherwise it opens a sequence that is swallowed
// whole, so "\x1b[1;5C\n" leaves just the Enter.
INSTANTIATE_TEST_SUITE_P(Bytes, KeyDecodeTest, testing::Values(
    DecodeCase{"\n", {VK_RETURN}},
    DecodeCase{"\r", {VK_RETURN}},
    DecodeCase{"\r\n", {VK_RETURN}},
    DecodeCase{"\n\n", {VK_RETURN, VK_RETURN}},
    DecodeCase{"\x1b", {VK_ESCAPE}},
    DecodeCase{"ab\x1b", {VK_ESCAPE}},
    DecodeCase{"\x1b[A", {}},
    DecodeCase{"\x1b[1;5C\n", {VK_RETURN}},
    DecodeCase{"\x1bOP", {}},
    DecodeCase{"\x1bx", {}},
    DecodeCase{"\x1b\x1b", {}},
    DecodeCase{"q", {}}));

// Standard input is read on the real clock only; this one arrives before the loop waits.
TEST_F(KeyboardTest, OnTheRealClockEnterOnStandardInputAnswersTheDialog)
{
    int afdPipe[2];
    ASSERT_EQ(pipe(afdPipe), 0);
    ASSERT_EQ(write(afdPipe[1], "\n", 1), 1);
    // With the write end closed, a read after the newline meets end of file instead of blocking.
    close(afdPipe[1]);
    int fdSaved = dup(STDIN_FILENO);
    // Descriptor 0 now holds the pipe's read end open, so the first descriptor for it can be
    // closed.
    dup2(afdPipe[0], STDIN_FILENO);
    close(afdPipe[0]);
    emu::DeviceClock::UseReal();
    emu::SetDeadline(60000);           // a guard only: the key is already there

    DialogScript script;
    INT_PTR nResult = RunDialog(CONFIRM_TEMPLATE, script);

    // Standard input and the virtual clock are put back before the checks, so the tests that
    // follow in this process find them as they were.
    dup2(fdSaved, STDIN_FILENO);
    close(fdSaved);
    emu::DeviceClock::UseVirtual();
    EXPECT_EQ(nResult, IDOK);
    // Tells an answer by the key from a loop that merely ran into the guard.
    EXPECT_FALSE(emu::DeadlineReached());
}

}  // namespace
