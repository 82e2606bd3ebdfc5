/*
 * Runs the whole program through AfxWinMain and checks its start and its ordinary end. At the
 * start, the companion windows have to be asked to close before the update dialog appears; at the
 * end, Enter or Escape has to close the program without a result or a restart. Companions, files
 * and the automatic key are prepared first, because AfxWinMain returns only when the dialog is
 * over. The checks then use the journal and the windows that are left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UpdaterTest.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/resource.h"

namespace {

struct CompanionCase {
    const char* name;
    std::vector<std::string> running;      // titles of the windows on the device, in creation order
    std::vector<std::string> closed;       // close requests expected, in order
    std::vector<std::string> stillRunning; // titles found after the start
};

class StartUpTest : public UpdaterTest, public testing::WithParamInterface<CompanionCase> {};

TEST_P(StartUpTest, AsksEachCompanionOnceInTableOrderBeforeTheDialog)
{
    // The windows are created in the order listed, duplicates included, so a case can set creation
    // order against the order of the close requests.
    for (const std::string& title : GetParam().running)
        emu::AddCompanionWindow(U16(title));
    // Escape ends the update dialog, which lets AfxWinMain return.
    emu::SetAutoAnswer(IDD_UPDATE_DIALOG, VK_ESCAPE);

    EXPECT_EQ(AfxWinMain(), 0);

    std::vector<std::string> closed;
    std::vector<std::string> lines = JournalLines();
    for (const std::string& line : lines) {
        if (line.find("\"event\":\"close-request\"") != std::string::npos)
            closed.push_back(JournalText(line, "title"));
    }
    EXPECT_EQ(closed, GetParam().closed);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(JournalText(lines[closed.size()], "text"), "Finding the SD card ...")
        << "the dialog is shown after the last close request";
    // The null class name makes the search go by title alone. Where two windows share a title,
    // finding one shows that only one of them was closed.
    for (const std::string& title : GetParam().stillRunning)
        EXPECT_NE(FindWindowW(nullptr, U16(title).c_str()), nullptr) << title;
}

// The second case creates the windows in the reverse of the expected order, so the requests cannot
// simply follow creation order. The last one has a title with a trailing space, which shows that
// titles have to match exactly.
INSTANTIATE_TEST_SUITE_P(
    Companions, StartUpTest,
    testing::Values(
        CompanionCase{"None", {}, {}, {}},
        CompanionCase{"AllFourCreatedInReverse",
                      {"OKB_PHONELINK", "SHELLEX_TEZ", "BT_TEZ", "MUSIC_TEZ"},
                      {"MUSIC_TEZ", "BT_TEZ", "SHELLEX_TEZ", "OKB_PHONELINK"},
                      {}},
        CompanionCase{"TwoWindowsWithOneTitle", {"BT_TEZ", "BT_TEZ"}, {"BT_TEZ"}, {"BT_TEZ"}},
        CompanionCase{"OtherTitlesAreLeftAlone",
                      {"MUSIC_TEZ ", "NOTEPAD", "SHELLEX_TEZ"},
                      {"SHELLEX_TEZ"},
                      {"MUSIC_TEZ ", "NOTEPAD"}}),
    [](const testing::TestParamInfo<CompanionCase>& info) { return info.param.name; });

struct KeyCase {
    const char* name;
    int vk;
};

class DefaultEndTest : public UpdaterTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DefaultEndTest, EnterOrEscapeEndsTheProgramWithoutARestart)
{
    // The card and the package are there: only the key keeps the update from running.
    MakeHostFolder("SDMMC/QAVApp.msk");
    emu::SetAutoAnswer(IDD_UPDATE_DIALOG, GetParam().vk);

    EXPECT_EQ(AfxWinMain(), 0);

    EXPECT_TRUE(JournalEvents("restart").empty());
    EXPECT_TRUE(JournalEvents("result").empty());
    // Shows that the key ended the dialog and not the clock running out.
    EXPECT_FALSE(emu::DeadlineReached());
    // The dialog no longer exists here, so the application must not keep a pointer to it.
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Keys, DefaultEndTest,
                         testing::Values(KeyCase{"Enter", VK_RETURN}, KeyCase{"Escape", VK_ESCAPE}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
