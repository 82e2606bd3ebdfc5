/*
 * Runs the update dialog to its end and checks what follows: a result dialog with the right
 * message and button, then a restart as the last journal event. A failed run is produced by a
 * folder in the package's place, while chosen outcomes are produced by setting the phase and the
 * flag from the probe's tick hook. The answer to the result dialog is set before RunUntil, because
 * that call blocks until the update dialog has ended. The checks then read the journal and the
 * recorded ticks. One last test looks at the run-time class alone and shows no dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/InformationDlg.h"
#include "app/UpdaterTest.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/resource.h"

namespace {

const std::string MESSAGE_OK = "Update Application OK. Please remove the sdcard !";
const std::string MESSAGE_ERROR = "Update Application Error. Please Update Again !";

const uint64_t RESULT_PAUSE_MS = 1500;
const uint64_t ROAD_DEADLINE_MS = 20000;

// Gives one name per line in journal order. A line without an event field yields an empty string,
// so positions still match the journal.
std::vector<std::string> EventNames(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const std::string& line : lines)
        names.push_back(JournalText(line, "event"));
    return names;
}

class ResultTest : public UpdaterTest {};

// A folder where the package should be: the run cannot open it and fails.
TEST_F(ResultTest, FailedRunReportsTheErrorPausesThenRestartsAndStaysInPhase8)
{
    MakeHostFolder("SDMMC/QAVApp.msk");
    emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
    CProbeUpdateDlg dlg;

    RunUntil(dlg, ROAD_DEADLINE_MS);

    // Every tick until the timer stops, and none after.
    std::vector<std::pair<int, int>> phases;
    for (const CProbeUpdateDlg::Tick& tick : dlg.m_ticks)
        phases.push_back({tick.nPhaseBefore, tick.nPhaseAfter});
    EXPECT_EQ(phases, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 5}, {5, 8}}));
    EXPECT_EQ(dlg.m_nPhase, CUpdateDlg::PHASE_FINISHED) << "the restart request returned";
    EXPECT_EQ(dlg.m_bUpdateOk, 0);

    // The package path is set once, by the tick that found it.
    ASSERT_EQ(dlg.m_ticks.size(), 4u);
    EXPECT_EQ(dlg.m_ticks[0].packagePath, u"");
    // packagePath is recorded after each tick. It is still empty after tick 0, which goes from
    // phase 1 to 2, and set after tick 1, which goes from 2 to 3.
    for (size_t i = 1; i < dlg.m_ticks.size(); ++i)
        EXPECT_EQ(dlg.m_ticks[i].packagePath, u"\\SDMMC\\QAVApp.msk") << "tick " << i;

    std::vector<std::string> results = JournalEvents("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(JournalText(results[0], "message"), MESSAGE_ERROR);
    EXPECT_EQ(JournalText(results[0], "button"), "EXIT");
    // Tick 3 is the one that goes from phase 5 to 8. Its start time is taken before the dialog
    // handles it, so the difference covers the pause plus whatever else the tick does; hence at
    // least 1500 ms and not exactly that.
    EXPECT_GE(JournalMs(results[0]), dlg.m_ticks[3].nStartMs + RESULT_PAUSE_MS);

    // Nothing reaches the screen or the device after the restart request.
    std::vector<std::string> events = EventNames(JournalLines());
    // Without this the index size() - 2 would wrap round for a journal of fewer than two lines.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "result");
    EXPECT_EQ(events.back(), "restart");
}

struct OutcomeCase {
    const char* name;
    // BOOL is an int, so a case can hold values other than 0 and 1.
    BOOL bUpdateOk;
    std::string message;
    std::string button;
};

class ResultTextTest : public UpdaterTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(ResultTextTest, ShowsTheOutcomeOfTheRun)
{
    emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
    CProbeUpdateDlg dlg;
    BOOL bUpdateOk = GetParam().bUpdateOk;
    // Jumps straight to the end of an update. The phase is changed only while the dialog looks for
    // the card, so later ticks pass through untouched. Returning true lets the dialog handle this
    // same tick, now in PHASE_UPDATED and with the chosen flag.
    dlg.m_beforeTick = [bUpdateOk](CProbeUpdateDlg& d, UINT_PTR) {
        if (d.m_nPhase == CUpdateDlg::PHASE_FIND_CARD) {
            d.m_bUpdateOk = bUpdateOk;
            d.m_nPhase = CUpdateDlg::PHASE_UPDATED;
        }
        return true;
    };
    // The answer's key reaches the result dialog while it is on the screen.
    std::u16string caption;
    bool bChildOfTheUpdateDialog = false;
    emu::SetMessageSpy([&](HWND hWnd, UINT message, WPARAM wParam, LPARAM) {
        // The update dialog's own commands are left out; what remains is the IDOK command sent to
        // the result dialog. Its caption and parent are copied now, because the window is gone by
        // the time RunUntil returns.
        if (message != WM_COMMAND || LOWORD(wParam) != IDOK || hWnd == dlg.m_hWnd)
            return;
        WCHAR szCaption[64] = {};
        GetWindowTextW(hWnd, szCaption, 64);
        caption = szCaption;
        bChildOfTheUpdateDialog = GetParent(hWnd) == dlg.m_hWnd;
    });

    RunUntil(dlg, ROAD_DEADLINE_MS);

    std::vector<std::string> results = JournalEvents("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(JournalText(results[0], "message"), GetParam().message);
    EXPECT_EQ(JournalText(results[0], "button"), GetParam().button);
    EXPECT_EQ(caption, u"Update Application OK") << "the caption is the same for every outcome";
    EXPECT_TRUE(bChildOfTheUpdateDialog);
    EXPECT_EQ(JournalEvents("restart").size(), 1u);
}

// The values 2 and -1 pin down that the flag is compared with zero: a test against TRUE, which is
// 1, would report both as failures.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ResultTextTest,
    testing::Values(OutcomeCase{"Failed", 0, MESSAGE_ERROR, "EXIT"},
                    OutcomeCase{"Succeeded", 1, MESSAGE_OK, "OK"},
                    OutcomeCase{"AnyNonZeroIsSuccess", 2, MESSAGE_OK, "OK"},
                    OutcomeCase{"NegativeIsSuccess", -1, MESSAGE_OK, "OK"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

struct CloseCase {
    const char* name;
    int vk;             // 0: nobody answers, the loop runs out of things to wait for
};

class ResultCloseTest : public UpdaterTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(ResultCloseTest, HoweverTheResultIsClosedTheRestartFollows)
{
    // As in the failed run above, a folder at the package path brings the dialog to its result
    // without any help from a hook.
    MakeHostFolder("SDMMC/QAVApp.msk");
    emu::SetAutoAnswer(IDD_INFORMATION, GetParam().vk);
    CProbeUpdateDlg dlg;

    RunUntil(dlg, ROAD_DEADLINE_MS);

    std::vector<std::string> events = EventNames(JournalLines());
    ASSERT_GE(events.size(), 2u);
    // Only the order of the last two events matters here: the result is journalled even when no
    // key answers it, and the restart still comes after it.
    EXPECT_EQ(events[events.size() - 2], "result");
    EXPECT_EQ(events.back(), "restart");
}

INSTANTIATE_TEST_SUITE_P(Ways, ResultCloseTest,
                         testing::Values(CloseCase{"Button", VK_RETURN}, CloseCase{"Escape", VK_ESCAPE},
                                         CloseCase{"Unanswered", 0}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST(InformationDlgClassTest, DeclaresItsRunTimeClass)
{
    CUpdateDlg update;
    // The information dialog keeps a plain pointer to the update dialog, so the update dialog is
    // declared first and destroyed last.
    CInformationDlg information(&update);

    const CRuntimeClass* pClass = information.GetRuntimeClass();
    EXPECT_STREQ(pClass->m_lpszClassName, "CInformationDlg");
    EXPECT_EQ(pClass->m_pBaseClass, RUNTIME_CLASS(CDialog));
    // A null creation function means that the class can be identified at run time but not created
    // through its CRuntimeClass.
    EXPECT_EQ(pClass->m_pfnCreateObject, nullptr);
    EXPECT_TRUE(information.IsKindOf(RUNTIME_CLASS(CDialog)));
    EXPECT_EQ(information.m_pUpdateDlg, &update);
}

}  // namespace
