/*
 * Checks what dialogs leave behind as they run: JSON events in the device journal and plain lines
 * on the display output. Tests make a dialog, set control texts, then compare what Events and
 * PlainLines return. The update dialog gives status events and the result dialog a result event;
 * the other dialogs used here give none.
 */
#include "WindowTestSupport.h"

#include "platform/emulator/device/DeviceJournal.h"

namespace {

constexpr UINT_PTR TICK_TIMER = 102;

class DialogEventsTest : public WindowSystemTest {};

// Puts the text in as it is, without JSON escaping, so it suits texts without quotes or
// backslashes. The time is in seconds with three decimals.
std::string StatusEvent(const char* pszTime, const char* pszText)
{
    return std::string("{\"event\":\"status\",\"t\":") + pszTime + ",\"text\":\"" + pszText + "\"}";
}

// The update dialog's status line as the device's phases set it: a text set again unchanged
// is no event, and one set before the dialog shows counts only as what it shows first.
TEST_F(DialogEventsTest, TheStatusLineIsReportedWhenFirstShownAndWhenItsTextChanges)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        SetWindowTextW(GetDlgItem(hDlg, STATUS_ID), u"Starting");
        SetWindowTextW(GetDlgItem(hDlg, STATUS_ID), u"Finding the SD card ...");
        SetTimer(hDlg, TICK_TIMER, 500, nullptr);
    };
    script.onTimer = [&script](HWND hDlg, UINT_PTR) {
        static const char16_t* const TEXTS[] = {
            u"Finding the SD card ...", u"Finding the application  packet ...",
            u"Finding the application  packet ...", u"Application Updating ..."};
        // The tick is logged before this hook runs, so the log's size less one is the tick's
        // index, 0 at the first. The dialog must end at index 3, the last of TEXTS, or the next
        // tick would read past it.
        size_t nTick = script.log.size() - 1;
        SetWindowTextW(GetDlgItem(hDlg, STATUS_ID), TEXTS[nTick]);
        if (nTick == 3)
            EndDialog(hDlg, IDOK);
    };

    RunDialog(UPDATE_TEMPLATE, script);

    // Ticks fall at 500, 1000, 1500 and 2000 ms. Those at 500 and 1500 repeat the text in place,
    // which leaves the first showing and the changes at 1000 and 2000.
    EXPECT_EQ(Events("status"), (std::vector<std::string>{
        StatusEvent("0.000", "Finding the SD card ..."),
        StatusEvent("1.000", "Finding the application  packet ..."),
        StatusEvent("2.000", "Application Updating ...")}));
    EXPECT_EQ(PlainLines(), (std::vector<std::string>{
        "Finding the SD card ...", "Finding the application  packet ...", "Application Updating ..."}));
}

struct ResultCase {
    const char16_t* pszMessage;
    const char16_t* pszButton;
    const char* pszEvent;
    const char* pszLine;
};

class ResultEventTest : public WindowSystemTest, public testing::WithParamInterface<ResultCase> {};

TEST_P(ResultEventTest, TheResultDialogIsReportedWithTheTextsItShows)
{
    // Answers the dialog without a key pushed by the test; with no answer the loop would have
    // nothing to wait for and return -1.
    emu::SetAutoAnswer(RESULT_TEMPLATE, VK_RETURN);
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        SetWindowTextW(GetDlgItem(hDlg, MESSAGE_ID), GetParam().pszMessage);
        SetWindowTextW(GetDlgItem(hDlg, IDOK), GetParam().pszButton);
    };

    EXPECT_EQ(RunDialog(RESULT_TEMPLATE, script), IDOK);
    EXPECT_EQ(Events("result"), std::vector<std::string>{GetParam().pszEvent});
    EXPECT_EQ(PlainLines(), std::vector<std::string>{GetParam().pszLine});
    EXPECT_TRUE(Events("status").empty());
}

// The last row has quotes, escaped in the event but not in the line, and an empty button text,
// which leaves two spaces between the brackets.
INSTANTIATE_TEST_SUITE_P(Outcomes, ResultEventTest, testing::Values(
    ResultCase{u"Update Application OK. Please remove the sdcard !", u"OK",
               "{\"event\":\"result\",\"t\":0.000,\"message\":\"Update Application OK. Please remove the sdcard !\","
               "\"button\":\"OK\"}",
               "Update Application OK. Please remove the sdcard ! [ OK ]"},
    ResultCase{u"Update Application Error. Please Update Again !", u"EXIT",
               "{\"event\":\"result\",\"t\":0.000,\"message\":\"Update Application Error. Please Update Again !\","
               "\"button\":\"EXIT\"}",
               "Update Application Error. Please Update Again ! [ EXIT ]"},
    ResultCase{u"Say \"hi\"", u"", "{\"event\":\"result\",\"t\":0.000,\"message\":\"Say \\\"hi\\\"\",\"button\":\"\"}",
               "Say \"hi\" [  ]"}));

TEST_F(DialogEventsTest, OtherDialogsAreNotReportedEvenWithTheSameControlIdentifiers)
{
    DialogScript script;
    script.onInit = [](HWND hDlg) {
        SetWindowTextW(GetDlgItem(hDlg, 10), u"changed");
        emu::PushKey(VK_RETURN);
    };
    RunDialog(CONFIRM_TEMPLATE, script);
    HWND hModeless = emu::CreateDialogWindow(TestTemplate(RETRY_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    emu::DestroyDialogWindow(hModeless);

    // Looks at the whole journal, so an event of any kind would fail it.
    EXPECT_TRUE(emu::DeviceJournal::Lines().empty());
    EXPECT_TRUE(PlainLines().empty());
}

TEST_F(DialogEventsTest, ASilencedDisplayPrintsNothingButTheJournalStillHasTheEvents)
{
    emu::SetDisplayOutput(nullptr);
    HWND hDlg = emu::CreateDialogWindow(TestTemplate(UPDATE_TEMPLATE), nullptr, ScriptedDialogProc, 0);
    SetWindowTextW(GetDlgItem(hDlg, STATUS_ID), u"Application Updating ...");
    emu::DestroyDialogWindow(hDlg);

    // One event for the template's own text when the dialog is shown, one for the change.
    EXPECT_EQ(Events("status").size(), 2u);
    EXPECT_TRUE(PlainLines().empty());
}

}  // namespace
