#include "WindowTestSupport.h"

#include "platform/emulator/device/DeviceClock.h"

namespace {

constexpr UINT_PTR TICK_TIMER = 102;
constexpr UINT_PTR HELPER_TIMER = 5;

class TimerTest : public WindowSystemTest {};

// Ends the dialog at its nth WM_TIMER of any timer.
void EndAfterTicks(DialogScript& script, size_t nTicks)
{
    script.onTimer = [&script, nTicks, prior = script.onTimer](HWND hDlg, UINT_PTR nId) {
        if (prior)
            prior(hDlg, nId);
        if (script.log.size() >= nTicks)
            EndDialog(hDlg, IDOK);
    };
}

TEST_F(TimerTest, TicksArriveEveryPeriodOnTheDeviceClock)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) { EXPECT_EQ(SetTimer(hDlg, TICK_TIMER, 500, nullptr), TICK_TIMER); };
    EndAfterTicks(script, 3);

    EXPECT_EQ(RunDialog(RETRY_TEMPLATE, script), IDOK);
    EXPECT_EQ(script.log, (std::vector<std::string>{"timer 102 at 500", "timer 102 at 1000",
                                                    "timer 102 at 1500"}));
}

TEST_F(TimerTest, TicksMissedWhileTheThreadIsBlockedAreNotQueuedUp)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 500, nullptr); };
    script.onTimer = [&script](HWND, UINT_PTR) {
        if (script.log.size() == 1)
            emu::DeviceClock::Wait(2200);     // a long update run inside the tick
    };
    EndAfterTicks(script, 3);

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_EQ(script.log, (std::vector<std::string>{"timer 102 at 500", "timer 102 at 2700",
                                                    "timer 102 at 3200"}));
}

TEST_F(TimerTest, KillTimerStopsTheTicksOfThatTimerOnly)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        SetTimer(hDlg, HELPER_TIMER, 300, nullptr);
        SetTimer(hDlg, TICK_TIMER, 1000, nullptr);
    };
    script.onTimer = [&script](HWND hDlg, UINT_PTR nId) {
        if (nId == HELPER_TIMER && script.log.size() == 2) {
            EXPECT_TRUE(KillTimer(hDlg, HELPER_TIMER));
            EXPECT_FALSE(KillTimer(hDlg, HELPER_TIMER));
        }
        if (nId == TICK_TIMER)
            EndDialog(hDlg, IDOK);
    };

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_EQ(script.log, (std::vector<std::string>{"timer 5 at 300", "timer 5 at 600",
                                                    "timer 102 at 1000"}));
}

TEST_F(TimerTest, SettingAnExistingTimerAgainReplacesItsPeriodAndRestartsIt)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        SetTimer(hDlg, TICK_TIMER, 1000, nullptr);
        SetTimer(hDlg, HELPER_TIMER, 400, nullptr);
    };
    script.onTimer = [](HWND hDlg, UINT_PTR nId) {
        if (nId == HELPER_TIMER) {
            KillTimer(hDlg, HELPER_TIMER);
            SetTimer(hDlg, TICK_TIMER, 300, nullptr);
        }
    };
    EndAfterTicks(script, 4);

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_EQ(script.log, (std::vector<std::string>{"timer 5 at 400", "timer 102 at 700",
                                                    "timer 102 at 1000", "timer 102 at 1300"}));
}

TEST_F(TimerTest, APeriodBelowTheMinimumIsRaisedToTenMilliseconds)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) { SetTimer(hDlg, TICK_TIMER, 0, nullptr); };
    EndAfterTicks(script, 2);

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_EQ(script.log, (std::vector<std::string>{"timer 102 at 10", "timer 102 at 20"}));
}

std::vector<std::string> g_procTicks;

void CALLBACK RecordTick(HWND, UINT uMsg, UINT_PTR nId, DWORD dwTime)
{
    g_procTicks.push_back(std::to_string(uMsg) + " " + std::to_string(nId) + " " + std::to_string(dwTime));
}

TEST_F(TimerTest, ATimerWithAProcedureTicksThereInsteadOfTheWindow)
{
    g_procTicks.clear();
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        SetTimer(hDlg, HELPER_TIMER, 250, RecordTick);
        SetTimer(hDlg, TICK_TIMER, 600, nullptr);
    };
    EndAfterTicks(script, 1);

    RunDialog(RETRY_TEMPLATE, script);
    EXPECT_EQ(g_procTicks, (std::vector<std::string>{"275 5 250", "275 5 500"}));
    EXPECT_EQ(script.log, (std::vector<std::string>{"timer 102 at 600"}));
}

TEST_F(TimerTest, ATimerNeedsALiveWindowAndDiesWithIt)
{
    EXPECT_EQ(SetTimer(nullptr, TICK_TIMER, 500, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    HWND hDlg = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    SetTimer(hDlg, TICK_TIMER, 500, nullptr);
    emu::DestroyDialogWindow(hDlg);
    EXPECT_FALSE(KillTimer(hDlg, TICK_TIMER));
}

}  // namespace
