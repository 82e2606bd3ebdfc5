#include "WindowTestSupport.h"

namespace {

struct ProgressStep {
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT lExpected;
};

struct ProgressCase {
    const char* pszName;
    std::vector<ProgressStep> steps;
    int nFinalPos;
};

class ProgressBarTest : public WindowSystemTest, public testing::WithParamInterface<ProgressCase> {};

LPARAM Words(int nLow, int nHigh)
{
    return static_cast<LPARAM>(static_cast<DWORD>(LOWORD(nLow)) | (static_cast<DWORD>(LOWORD(nHigh)) << 16));
}

TEST_P(ProgressBarTest, AnswersItsMessagesAsWindowsDoes)
{
    HWND hDlg = emu::CreateDialogWindow(TestTemplate(UPDATE_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    HWND hBar = GetDlgItem(hDlg, PROGRESS_ID);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const ProgressStep& step = GetParam().steps[i];
        EXPECT_EQ(SendMessageW(hBar, step.nMsg, step.wParam, step.lParam), step.lExpected) << "step " << i;
    }
    EXPECT_EQ(SendMessageW(hBar, PBM_GETPOS, 0, 0), GetParam().nFinalPos);
    emu::DestroyDialogWindow(hDlg);
}

INSTANTIATE_TEST_SUITE_P(Messages, ProgressBarTest, testing::Values(
    ProgressCase{"DefaultsAreZeroToHundredInStepsOfTen",
                 {{PBM_GETRANGE, TRUE, 0, 0}, {PBM_GETRANGE, FALSE, 0, 100}, {PBM_STEPIT, 0, 0, 0}}, 10},
    ProgressCase{"SetRange32ReturnsThePreviousRangeAsTwoWords",
                 {{PBM_SETRANGE32, 0, 3, Words(0, 100)}, {PBM_SETRANGE32, 0, 7, Words(0, 3)},
                  {PBM_GETRANGE, FALSE, 0, 7}}, 0},
    ProgressCase{"WideLimitsComeBackAsTheirLowWords",
                 {{PBM_SETRANGE32, static_cast<WPARAM>(-5), 70000, Words(0, 100)},
                  {PBM_SETRANGE32, 0, 10, Words(-5, 70000)}}, 0},
    ProgressCase{"SetRangeTakesTwoWordsAndKeepsThePositionInside",
                 {{PBM_SETPOS, 50, 0, 0}, {PBM_SETRANGE, 0, Words(60, 80), Words(0, 100)},
                  {PBM_GETRANGE, TRUE, 0, 60}}, 60},
    ProgressCase{"SetPosReturnsThePreviousPositionAndClamps",
                 {{PBM_SETPOS, 30, 0, 0}, {PBM_SETPOS, 150, 0, 30}, {PBM_SETPOS, static_cast<WPARAM>(-3), 0, 100}}, 0},
    ProgressCase{"SetStepReturnsThePreviousStep",
                 {{PBM_SETSTEP, 1, 0, 10}, {PBM_SETSTEP, 4, 0, 1}, {PBM_STEPIT, 0, 0, 0}}, 4},
    ProgressCase{"StepItReachesTheUpperBoundExactly",
                 {{PBM_SETPOS, 90, 0, 0}, {PBM_STEPIT, 0, 0, 90}}, 100},
    ProgressCase{"StepItPastTheUpperBoundStartsOver",
                 {{PBM_SETPOS, 95, 0, 0}, {PBM_STEPIT, 0, 0, 95}}, 5},
    ProgressCase{"StepItInTheDevicesProtocol",
                 {{PBM_SETRANGE32, 0, 2, Words(0, 100)}, {PBM_SETSTEP, 1, 0, 10}, {PBM_STEPIT, 0, 0, 0},
                  {PBM_GETPOS, 0, 0, 1}, {PBM_SETPOS, 2, 0, 1}}, 2},
    ProgressCase{"AnEmptyRangeHoldsItsLowerBound",
                 {{PBM_SETRANGE32, 0, 0, Words(0, 100)}, {PBM_SETSTEP, 1, 0, 10}, {PBM_STEPIT, 0, 0, 0}}, 0},
    ProgressCase{"DeltaPosMovesAndClampsToTheNearestBound",
                 {{PBM_DELTAPOS, 30, 0, 0}, {PBM_DELTAPOS, 80, 0, 30},
                  {PBM_DELTAPOS, static_cast<WPARAM>(-500), 0, 100}}, 0}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.pszName); });

TEST_F(ProgressBarTest, GetRangeFillsTheRangeItIsGiven)
{
    HWND hDlg = emu::CreateDialogWindow(TestTemplate(UPDATE_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    HWND hBar = GetDlgItem(hDlg, PROGRESS_ID);
    SendMessageW(hBar, PBM_SETRANGE32, static_cast<WPARAM>(-20), 90000);
    struct {
        int iLow;
        int iHigh;
    } range = {0, 0};
    SendMessageW(hBar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, -20);
    EXPECT_EQ(range.iHigh, 90000);
    emu::DestroyDialogWindow(hDlg);
}

}  // namespace
