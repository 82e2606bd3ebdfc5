/*
 * Checks how dialogs are drawn as text. RenderDialog turns a dialog and its visible controls into
 * lines of characters, and DisplayTerminal::Layout stacks such pictures and cuts them to a
 * terminal's columns and rows. The fixture's Open makes and shows a dialog from a test template
 * and keeps its handle, so that TearDown can destroy it. Dump joins lines into one string, so a
 * mismatch prints both pictures whole.
 */
#include "WindowTestSupport.h"

#include "platform/emulator/display/DisplayTerminal.h"

namespace {

class DisplayRenderTest : public WindowSystemTest {
protected:
    HWND Open(int nTemplate)
    {
        HWND hDlg = emu::CreateDialogWindow(TestTemplate(nTemplate), nullptr, ScriptedDialogProc, 0);
        // Creation alone does not show every template's window, so it is shown here explicitly.
        // The fixture owns the handle from here on: a test must not destroy the dialog as well.
        ShowWindow(hDlg, SW_SHOW);
        m_dialogs.push_back(hDlg);
        return hDlg;
    }
    void TearDown() override
    {
        // The dialogs are destroyed first, while the base fixture's set-up still stands.
        for (HWND hDlg : m_dialogs)
            emu::DestroyDialogWindow(hDlg);
        WindowSystemTest::TearDown();
    }

private:
    std::vector<HWND> m_dialogs;
};

std::string Dump(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(DisplayRenderTest, TheUpdateDialogIsA53By4BoxWithItsStatusAndBar)
{
    HWND hDlg = Open(UPDATE_TEMPLATE);
    // The 53 by 4 cells are the inside; the frame adds one on each side, giving 6 lines of 55
    // characters.
    std::vector<std::string> expected = {
        "+-----------------------------------------------------+",
        "|             Finding the SD card ...                 |",
        "|                                                     |",
        "|.....................................................|",
        "|.....................................................|",
        "+-----------------------------------------------------+",
    };
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump(expected));
}

TEST_F(DisplayRenderTest, TheBarFillsInProportionAndALongStatusStaysInTheBox)
{
    HWND hDlg = Open(UPDATE_TEMPLATE);
    SetWindowTextW(GetDlgItem(hDlg, STATUS_ID), u"Finding the application  packet ...");
    HWND hBar = GetDlgItem(hDlg, PROGRESS_ID);
    // A range of 0 to 4 at position 2 fills half of 53 cells, 26.5, drawn as 26 marks and 27 dots.
    // The range's upper end goes in lParam, but a position goes in wParam.
    SendMessageW(hBar, PBM_SETRANGE32, 0, 4);
    SendMessageW(hBar, PBM_SETPOS, 2, 0);
    std::vector<std::string> expected = {
        "+-----------------------------------------------------+",
        "|        Finding the application  packet ...          |",
        "|                                                     |",
        "|##########################...........................|",
        "|##########################...........................|",
        "+-----------------------------------------------------+",
    };
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump(expected));

    SendMessageW(hBar, PBM_SETPOS, 4, 0);
    EXPECT_EQ(emu::RenderDialog(hDlg)[3], "|" + std::string(53, '#') + "|");
}

TEST_F(DisplayRenderTest, TheResultDialogHasItsCaptionBarAndButton)
{
    HWND hDlg = Open(RESULT_TEMPLATE);
    // The caption costs two lines, its own and the rule below it; with 7 rows inside and the
    // frame's top and bottom that makes 11.
    std::vector<std::string> expected = {
        "+-----------------------------------------------------+",
        "| Update Application OK                            [X]|",
        "+-----------------------------------------------------+",
        "|                                                     |",
        "|   Update Application OK. Please remove the sdcard ! |",
        "|                                                     |",
        "|                                                     |",
        "|                      [ OK ]                         |",
        "|                                                     |",
        "|                                                     |",
        "+-----------------------------------------------------+",
    };
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump(expected));
}

TEST_F(DisplayRenderTest, HiddenControlsAreNotDrawnAndAFramelessDialogHasNoFrame)
{
    HWND hDlg = Open(RETRY_TEMPLATE);
    // Without a frame the 3 lines are 15 characters wide, padded with blanks. Hiding the button
    // blanks its cells and leaves the size alone.
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump({" [ Retry ]     ", "               ", "               "}));
    ShowWindow(GetDlgItem(hDlg, RETRY_ID), SW_HIDE);
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump({"               ", "               ", "               "}));
    // A control is no dialog, so it gives no lines at all rather than a part of the picture.
    EXPECT_TRUE(emu::RenderDialog(GetDlgItem(hDlg, RETRY_ID)).empty());
}

// ---- On a terminal smaller than the dialogs ---------------------------------------------------

struct LayoutCase {
    const char* name;
    int nColumns;
    int nRows;
    bool bResultShown;                      // the result dialog over the update dialog
    std::vector<std::string> expected;
};

class DisplayLayoutTest : public DisplayRenderTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(DisplayLayoutTest, DialogsAreCutToTheTerminalAndTheLastShownStaysInSight)
{
    // Pictures are passed in the order shown, so the result dialog, opened last, is the one Layout
    // has to keep in sight.
    std::vector<std::vector<std::string>> dialogs = {emu::RenderDialog(Open(UPDATE_TEMPLATE))};
    if (GetParam().bResultShown)
        dialogs.push_back(emu::RenderDialog(Open(RESULT_TEMPLATE)));

    std::vector<std::string> lines = emu::DisplayTerminal::Layout(dialogs, GetParam().nColumns, GetParam().nRows);

    EXPECT_EQ(Dump(lines), Dump(GetParam().expected));
}

// The pictures are 55 columns wide and 6 and 11 rows high; with one blank line between them that
// makes 18, which just fits the last case. In 10 rows they don't both fit: the update dialog is
// left out, and the result dialog loses its bottom line. Lines are cut at the right without
// wrapping.
INSTANTIATE_TEST_SUITE_P(Grids, DisplayLayoutTest, testing::Values(
    LayoutCase{"Narrow", 40, 24, false, {
        "+---------------------------------------",
        "|             Finding the SD card ...   ",
        "|                                       ",
        "|.......................................",
        "|.......................................",
        "+---------------------------------------"}},
    LayoutCase{"NarrowAndLowWithTheResult", 40, 10, true, {
        "+---------------------------------------",
        "| Update Application OK                 ",
        "+---------------------------------------",
        "|                                       ",
        "|   Update Application OK. Please remove",
        "|                                       ",
        "|                                       ",
        "|                      [ OK ]           ",
        "|                                       ",
        "|                                       "}},
    LayoutCase{"Tiny", 20, 3, false, {
        "+-------------------",
        "|             Findin",
        "|                   "}},
    LayoutCase{"TallEnoughForBoth", 55, 18, true, {
        "+-----------------------------------------------------+",
        "|             Finding the SD card ...                 |",
        "|                                                     |",
        "|.....................................................|",
        "|.....................................................|",
        "+-----------------------------------------------------+",
        "",
        "+-----------------------------------------------------+",
        "| Update Application OK                            [X]|",
        "+-----------------------------------------------------+",
        "|                                                     |",
        "|   Update Application OK. Please remove the sdcard ! |",
        "|                                                     |",
        "|                                                     |",
        "|                      [ OK ]                         |",
        "|                                                     |",
        "|                                                     |",
        "+-----------------------------------------------------+"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(DisplayLayout, ACutNeverSplitsACharacter)
{
    // The text has 5 characters in 7 bytes, each accented letter taking two. Three columns keep
    // the bar, the letter and the "t", 4 bytes; counting bytes would stop before the "t". The row
    // count of 0 does not cut the line away.
    EXPECT_EQ(emu::DisplayTerminal::Layout({{"|\xc3\xa9t\xc3\xa9|"}}, 3, 0), std::vector<std::string>{"|\xc3\xa9t"});
}

}  // namespace
