// When each phase runs and when the result follows, on the virtual clock, where the update run
// itself takes no time: the ticks fall at exact multiples of the timer period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UpdaterTest.h"
#include "msk/PackageWriter.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "res/resource.h"

namespace {

const uint64_t ROAD_DEADLINE_MS = 20000;

struct TickTime {
    uint64_t nStartMs;
    int nPhaseBefore;
    int nPhaseAfter;

    bool operator==(const TickTime& other) const
    {
        return nStartMs == other.nStartMs && nPhaseBefore == other.nPhaseBefore &&
               nPhaseAfter == other.nPhaseAfter;
    }
};

std::ostream& operator<<(std::ostream& os, const TickTime& tick)
{
    return os << "{" << tick.nStartMs << " ms, " << tick.nPhaseBefore << " -> " << tick.nPhaseAfter
              << "}";
}

// A package that installs, or a folder in its place that cannot be opened.
std::string GoodPackage()
{
    msk::EntrySource folder;
    folder.path = u"APP\\";
    folder.folder = true;
    msk::EntrySource file;
    file.path = u"APP\\main.exe";
    file.data = std::string(20000, 'x');
    return msk::BuildPackage({folder, file}, 1);
}

struct RoadCase {
    const char* name;
    bool bGoodPackage;
    std::string message;
};

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PhaseTimingTest : public UpdaterTest, public testing::WithParamInterface<RoadCase> {};

TEST_P(PhaseTimingTest, TicksEveryHalfSecondAndShowsTheResultAPauseAfterTheLastTick)
{
    if (GetParam().bGoodPackage)
        WriteHostFile("SDMMC/QAVApp.msk", GoodPackage());
    else
        MakeHostFolder("SDMMC/QAVApp.msk");
    emu::SetAutoAnswer(IDD_INFORMATION, VK_RETURN);
    CProbeUpdateDlg dlg;

    RunUntil(dlg, ROAD_DEADLINE_MS);

    std::vector<TickTime> ticks;
    for (const CProbeUpdateDlg::Tick& tick : dlg.m_ticks)
        ticks.push_back({tick.nStartMs, tick.nPhaseBefore, tick.nPhaseAfter});
    EXPECT_EQ(ticks, (std::vector<TickTime>{{500, 1, 2}, {1000, 2, 3}, {1500, 3, 5}, {2000, 5, 8}}));

    std::vector<std::string> results = JournalEvents("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(JournalText(results[0], "message"), GetParam().message);
    EXPECT_EQ(JournalMs(results[0]), 2000u + 1500u) << "the pause starts with the last tick";
    std::vector<std::string> restarts = JournalEvents("restart");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(JournalMs(restarts[0]), JournalMs(results[0])) << "answered at once";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PhaseTimingTest,
    testing::Values(RoadCase{"Installed", true, "Update Application OK. Please remove the sdcard !"},
                    RoadCase{"Failed", false, "Update Application Error. Please Update Again !"}),
    [](const testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace
