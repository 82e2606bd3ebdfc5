#include "WindowTestSupport.h"

namespace {

class DisplayRenderTest : public WindowSystemTest {
protected:
    HWND Open(int nTemplate)
    {
        HWND hDlg = emu::CreateDialogWindow(TestTemplate(nTemplate), nullptr, ScriptedDialogProc, 0);
        ShowWindow(hDlg, SW_SHOW);
        m_dialogs.push_back(hDlg);
        return hDlg;
    }
    void TearDown() override
    {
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
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump({" [ Retry ]     ", "               ", "               "}));
    ShowWindow(GetDlgItem(hDlg, RETRY_ID), SW_HIDE);
    EXPECT_EQ(Dump(emu::RenderDialog(hDlg)), Dump({"               ", "               ", "               "}));
    EXPECT_TRUE(emu::RenderDialog(GetDlgItem(hDlg, RETRY_ID)).empty());
}

}  // namespace
