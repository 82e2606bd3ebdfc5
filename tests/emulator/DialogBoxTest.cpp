/*
 * Runs scripted dialogs through the emulator's window calls and checks when they are made, shown,
 * ended and destroyed, and what their loops return. A DialogScript goes as the init parameter to
 * ScriptedDialogProc, which calls its onInit and onTimer hooks and fills its log and destroyed
 * flags for the checks afterwards. DeviceClock counts virtual milliseconds, so logged times are
 * exact. A loop that ends without EndDialog returns -1; DeadlineReached and LoopStalled tell the
 * reasons apart.
 */
#include "WindowTestSupport.h"

#include "platform/emulator/device/DeviceClock.h"

namespace {

constexpr UINT_PTR TICK_TIMER = 102;
constexpr UINT_PTR OTHER_TIMER = 7;
constexpr INT_PTR RESULT_FROM_INIT = 42;

class DialogBoxTest : public WindowSystemTest {};

TEST_F(DialogBoxTest, MakesTheDialogAndItsControlsFromTheTemplate)
{
    DialogScript script;
    HWND hSeen = nullptr;
    script.onInit = [&](HWND hDlg) {
        hSeen = hDlg;
        HWND hStatic = GetDlgItem(hDlg, 10);
        HWND hHidden = GetDlgItem(hDlg, 11);
        EXPECT_EQ(WindowText(hDlg), "Confirm");
        EXPECT_EQ(WindowText(hStatic), "Proceed?");
        EXPECT_EQ(WindowText(GetDlgItem(hDlg, IDCANCEL)), "Cancel");
        EXPECT_EQ(GetParent(hStatic), hDlg);
        EXPECT_EQ(GetDlgItem(hDlg, 99), nullptr);
        EXPECT_FALSE(IsWindowVisible(hDlg));         // shown once initialised
        EXPECT_FALSE(IsWindowVisible(hStatic));
        EXPECT_FALSE(IsWindowEnabled(hHidden));
        EXPECT_TRUE(IsWindowEnabled(hStatic));
        // Posted, not sent: it waits in the queue until the init handler has returned and the loop
        // runs, by which time the dialog is shown.
        PostMessageW(hDlg, WM_USER, 0, 0);
    };
    // The first posted message finds the dialog shown; it ends the dialog.
    struct Check {
        // A dialog procedure must be a plain function pointer, so a capturing lambda won't do; a
        // static member of a local struct keeps it beside the test.
        static INT_PTR CALLBACK Proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
        {
            if (uMsg == WM_USER) {
                EXPECT_TRUE(IsWindowVisible(hDlg));
                EXPECT_TRUE(IsWindowVisible(GetDlgItem(hDlg, 10)));
                EXPECT_FALSE(IsWindowVisible(GetDlgItem(hDlg, 11)));
                EndDialog(hDlg, RESULT_FROM_INIT);
            }
            return ScriptedDialogProc(hDlg, uMsg, wParam, lParam);
        }
    };
    INT_PTR nResult = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(CONFIRM_TEMPLATE), nullptr, Check::Proc,
                                      reinterpret_cast<LPARAM>(&script));

    EXPECT_EQ(nResult, RESULT_FROM_INIT);
    EXPECT_TRUE(script.bDestroyed);
    EXPECT_TRUE(script.bDestroyedWithChildren);
    // A length of 0 could also mean an empty caption, so the error code is what proves the handle
    // dead; it must be read before another call can change it.
    EXPECT_EQ(GetWindowTextLengthW(hSeen), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(DialogBoxTest, ATemplateThatIsMissingOrNamesAnUnknownClassFailsWithMinusOne)
{
    DialogScript script;
    EXPECT_EQ(RunDialog(MISSING_TEMPLATE, script), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // This template fails on an unknown class. No window with its caption may be left behind, and
    // the scripted procedure has recorded nothing in either attempt.
    EXPECT_EQ(RunDialog(BROKEN_TEMPLATE, script), -1);
    EXPECT_EQ(FindWindowW(nullptr, u"Broken"), nullptr);
    EXPECT_TRUE(script.log.empty());
    EXPECT_FALSE(script.bDestroyed);

    emu::UseResources(nullptr);
    EXPECT_EQ(RunDialog(CONFIRM_TEMPLATE, script), -1);
}

TEST_F(DialogBoxTest, TheOwnerIsDisabledWhileTheDialogRunsAndEnabledAfter)
{
    HWND hOwner = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    DialogScript script;
    script.onInit = [&](HWND hDlg) {
        EXPECT_EQ(GetParent(hDlg), hOwner);
        // Pushed before the loop starts, so Escape is waiting for it and comes out as the IDCANCEL
        // command (2) that ends the dialog.
        emu::PushKey(VK_ESCAPE);
    };
    // The spy samples the owner when the command arrives, before the procedure logs it; hence
    // "owner disabled" stands before "command 2".
    emu::SetMessageSpy([&](HWND hWnd, UINT uMsg, WPARAM, LPARAM) {
        if (uMsg == WM_COMMAND && hWnd != hOwner)
            script.log.push_back(IsWindowEnabled(hOwner) ? "owner enabled" : "owner disabled");
    });

    EXPECT_EQ(RunDialog(CONFIRM_TEMPLATE, script, hOwner), IDCANCEL);
    // Cleared before the second run, which would otherwise add to the log through it.
    emu::SetMessageSpy(nullptr);
    EXPECT_EQ(script.log, (std::vector<std::string>{"owner disabled", "command 2"}));
    EXPECT_TRUE(IsWindowEnabled(hOwner));

    // An owner disabled before stays so.
    EnableWindow(hOwner, FALSE);
    emu::PushKey(VK_ESCAPE);
    RunDialog(CONFIRM_TEMPLATE, script, hOwner);
    EXPECT_FALSE(IsWindowEnabled(hOwner));
    emu::DestroyDialogWindow(hOwner);
}

TEST_F(DialogBoxTest, ADialogEndedWhileInitialisingIsNeverShown)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) { EndDialog(hDlg, RESULT_FROM_INIT); };

    EXPECT_EQ(RunDialog(RESULT_TEMPLATE, script), RESULT_FROM_INIT);
    // The result dialog writes its event when it is shown, so no event means it was not; time 0
    // means the loop waited for nothing.
    EXPECT_TRUE(Events("result").empty());
    EXPECT_EQ(emu::DeviceClock::NowMs(), 0u);
}

// The update dialog's timer opens the result dialog inside its tick, as the device's last phase
// does; the outer loop's other timer keeps ticking inside the inner loop.
TEST_F(DialogBoxTest, AModalDialogRunsNestedInsideATickOfAnother)
{
    // The clock runs on through both loops. The inner dialog opens at 500, so its 1000 ms timer is
    // due at 1500. Meanwhile the outer 300 ms timer, first due at 300, fires at 600, 900, 1200 and
    // 1500, the last time before the inner loop returns.
    DialogScript outer;
    DialogScript inner;
    HWND hOuter = nullptr;
    outer.onInit = [&](HWND hDlg) {
        hOuter = hDlg;
        SetTimer(hDlg, TICK_TIMER, 500, nullptr);
        SetTimer(hDlg, OTHER_TIMER, 300, nullptr);
    };
    outer.onTimer = [&](HWND hDlg, UINT_PTR nId) {
        if (nId != TICK_TIMER)
            return;
        // Stopped before the nested dialog opens: its next tick, at 1000, would be delivered by
        // the inner loop and open another result dialog.
        KillTimer(hDlg, TICK_TIMER);
        outer.log.push_back("inner returned " + std::to_string(RunDialog(RESULT_TEMPLATE, inner, hDlg)));
        EXPECT_TRUE(IsWindowEnabled(hDlg));
        EndDialog(hDlg, IDCANCEL);
    };
    inner.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 1000, nullptr); };
    inner.onTimer = [&](HWND hDlg, UINT_PTR) {
        // Disabling the owner keeps input from it, not timers, which is why its log goes on
        // growing.
        EXPECT_FALSE(IsWindowEnabled(hOuter));
        EndDialog(hDlg, IDOK);
    };

    EXPECT_EQ(RunDialog(UPDATE_TEMPLATE, outer), IDCANCEL);
    EXPECT_EQ(outer.log, (std::vector<std::string>{"timer 7 at 300", "timer 102 at 500", "timer 7 at 600",
                                                   "timer 7 at 900", "timer 7 at 1200", "timer 7 at 1500",
                                                   "inner returned 1"}));
    EXPECT_EQ(inner.log, (std::vector<std::string>{"timer 102 at 1500"}));
    EXPECT_TRUE(inner.bDestroyed);
    EXPECT_TRUE(outer.bDestroyed);
}

TEST_F(DialogBoxTest, TheDeadlineEndsEveryRunningLoopAndTellsSo)
{
    // From 500 on neither dialog has a timer, so the deadline is all the loops wait for. It ends
    // the inner loop at 1200 with -1, and once the tick returns, the outer loop ends with -1 at
    // the same time.
    emu::SetDeadline(1200);
    DialogScript outer;
    DialogScript inner;
    outer.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 500, nullptr); };
    outer.onTimer = [&](HWND hDlg, UINT_PTR) {
        KillTimer(hDlg, TICK_TIMER);
        outer.log.push_back("inner returned " + std::to_string(RunDialog(RESULT_TEMPLATE, inner, hDlg)));
    };

    EXPECT_EQ(RunDialog(UPDATE_TEMPLATE, outer), -1);
    EXPECT_EQ(outer.log, (std::vector<std::string>{"timer 102 at 500", "inner returned -1"}));
    EXPECT_TRUE(inner.bDestroyed);
    EXPECT_TRUE(outer.bDestroyed);
    EXPECT_TRUE(emu::DeadlineReached());
    EXPECT_FALSE(emu::LoopStalled());
    EXPECT_EQ(emu::DeviceClock::NowMs(), 1200u);

    // A loop begun after the deadline ends at once.
    DialogScript late;
    late.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 10, nullptr); };
    EXPECT_EQ(RunDialog(CONFIRM_TEMPLATE, late), -1);
    EXPECT_TRUE(late.log.empty());
}

struct DeadlineHandlerCase {
    const char* name;
    DWORD dwSleepMs;             // slept by the first tick, at 500
    uint64_t nWorkMs;            // then spent at work without a call, before a progress message
    uint64_t nHandlerMs;         // when the handler runs
    uint64_t nLoopEndMs;         // when the loop has ended
};

class DeadlineHandlerTest : public DialogBoxTest,
                            public testing::WithParamInterface<DeadlineHandlerCase> {};

// A program that gives up at the deadline must get there on time, also from inside a Sleep or
// a long run that keeps the loop from running, before anything after the loop could act.
TEST_P(DeadlineHandlerTest, RunsOnceWhenTheDeadlineFallsDue)
{
    const DeadlineHandlerCase& row = GetParam();
    std::vector<uint64_t> calls;
    // Each call adds the time, so comparing the whole list checks both that it ran once and when.
    emu::SetDeadlineHandler([&calls] { calls.push_back(emu::DeviceClock::NowMs()); });
    emu::SetDeadline(1200);
    DialogScript script;
    script.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 500, nullptr); };
    script.onTimer = [&](HWND hDlg, UINT_PTR) {
        KillTimer(hDlg, TICK_TIMER);
        Sleep(row.dwSleepMs);
        if (row.nWorkMs == 0)
            return;
        emu::DeviceClock::Wait(row.nWorkMs);
        EXPECT_TRUE(calls.empty()) << "nothing but a call notices the deadline";
        SendMessageW(GetDlgItem(hDlg, PROGRESS_ID), PBM_STEPIT, 0, 0);
        EXPECT_EQ(calls.size(), 1u) << "noticed at the message, before the loop runs again";
    };

    EXPECT_EQ(RunDialog(UPDATE_TEMPLATE, script), -1);
    EXPECT_EQ(calls, std::vector<uint64_t>{row.nHandlerMs});
    EXPECT_EQ(emu::DeviceClock::NowMs(), row.nLoopEndMs);
    EXPECT_TRUE(emu::DeadlineReached());
}

// The tick starts at 500 and the deadline is 1200. Without delay, handler and loop end both fall
// at 1200. A sleep of 1500 lasts until 2000: the handler cuts in at 1200, but the loop can't end
// before the sleep does. Work of 1000 ends at 1500, and the next message runs the handler then.
INSTANTIATE_TEST_SUITE_P(Where, DeadlineHandlerTest, testing::Values(
    DeadlineHandlerCase{"InTheLoop", 0, 0, 1200, 1200},
    DeadlineHandlerCase{"InASleepThatItCutsIn", 1500, 0, 1200, 2000},
    DeadlineHandlerCase{"AtTheNextProgressMessage", 0, 1000, 1500, 1500}),
    [](const testing::TestParamInfo<DeadlineHandlerCase>& info) { return std::string(info.param.name); });

TEST_F(DialogBoxTest, OnTheVirtualClockALoopWithNothingToWaitForEndsInsteadOfHanging)
{
    // No timer, no key and no deadline: the virtual clock has no moment to move on to, so the wait
    // could not end.
    DialogScript script;
    EXPECT_EQ(RunDialog(CONFIRM_TEMPLATE, script), -1);
    EXPECT_TRUE(emu::LoopStalled());
    EXPECT_FALSE(emu::DeadlineReached());
    EXPECT_TRUE(script.bDestroyed);
    EXPECT_EQ(emu::DeviceClock::NowMs(), 0u);
}

TEST_F(DialogBoxTest, AModelessDialogIsInitialisedAndShownWithoutALoop)
{
    DialogScript script;
    // Set but not ticking: without a loop nothing delivers the timer, and the log stays empty.
    script.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 10, nullptr); };
    HWND hDlg = emu::CreateDialogWindow(TestTemplate(UPDATE_TEMPLATE), nullptr, ScriptedDialogProc,
                                        reinterpret_cast<LPARAM>(&script));
    EXPECT_TRUE(IsWindowVisible(hDlg));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hDlg, PROGRESS_ID)));
    HWND hHidden = emu::CreateDialogWindow(TestTemplate(CONFIRM_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    EXPECT_FALSE(IsWindowVisible(hHidden));

    emu::DestroyDialogWindow(hDlg);
    emu::DestroyDialogWindow(hHidden);
    EXPECT_TRUE(script.log.empty());
    EXPECT_TRUE(script.bDestroyedWithChildren);
    EXPECT_EQ(emu::CreateDialogWindow(nullptr, nullptr, ScriptedDialogProc, 0), nullptr);
}

}  // namespace
