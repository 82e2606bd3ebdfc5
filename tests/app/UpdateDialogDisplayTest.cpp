#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UpdaterTest.h"
#include "platform/emulator/windows/WindowSystem.h"

namespace {

// The 214 x 31 dialog is 53 cells by 4 rows: the status line centred in its control on the
// first row, the progress bar on the last two.
std::vector<std::string> Frame(const std::string& statusRow)
{
    const std::string edge = "+" + std::string(53, '-') + "+";
    const std::string bar = "|" + std::string(53, '.') + "|";
    return {edge, "|" + statusRow + "|", "|" + std::string(53, ' ') + "|", bar, bar, edge};
}

class UpdateDialogDisplayTest : public UpdaterTest {};

TEST_F(UpdateDialogDisplayTest, DrawsTheStatusLineOverTheProgressBar)
{
    MakeHostFolder("SDMMC");
    CProbeUpdateDlg dlg;
    std::vector<std::vector<std::string>> frames;
    dlg.m_afterTick = [&frames](CProbeUpdateDlg& d, UINT_PTR) {
        frames.push_back(emu::RenderDialog(d.m_hWnd));
    };

    RunUntil(dlg, 1200);

    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Frame(std::string(13, ' ') + "Finding the SD card ..." + std::string(17, ' ')));
    EXPECT_EQ(frames[1],
              Frame(std::string(8, ' ') + "Finding the application  packet ..." + std::string(10, ' ')));
}

}  // namespace
