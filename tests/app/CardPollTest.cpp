// Without a card the dialog keeps looking for it, once a tick, for as long as it runs: a card
// that arrives at any moment is found by the next tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UpdaterTest.h"

namespace {

struct WaitCase {
    const char* name;
    uint64_t nWaitMs;
    size_t nTicks;
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CardWaitTest : public UpdaterTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(CardWaitTest, LooksOnceEveryTickForAsLongAsItWaits)
{
    CProbeUpdateDlg dlg;

    RunUntil(dlg, GetParam().nWaitMs);

    ASSERT_EQ(dlg.m_ticks.size(), GetParam().nTicks);
    for (size_t i = 0; i < dlg.m_ticks.size(); ++i) {
        EXPECT_EQ(dlg.m_ticks[i].nStartMs, 500 * (i + 1)) << "tick " << i;
        EXPECT_EQ(dlg.m_ticks[i].nPhaseAfter, CUpdateDlg::PHASE_FIND_CARD) << "tick " << i;
    }
    EXPECT_EQ(Statuses(), std::vector<std::string>{"Finding the SD card ..."});
}

INSTANTIATE_TEST_SUITE_P(
    Waits, CardWaitTest,
    testing::Values(WaitCase{"BeforeTheFirstTick", 499, 0}, WaitCase{"OneTick", 700, 1},
                    WaitCase{"FiveTicks", 2600, 5}, WaitCase{"AMinute", 60200, 120}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

struct ArrivalCase {
    const char* name;
    size_t nTicksWithout;       // ticks that find no card before it is put in
};

void PrintTo(const ArrivalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CardArrivalTest : public UpdaterTest, public testing::WithParamInterface<ArrivalCase> {};

TEST_P(CardArrivalTest, FindsACardPutInLaterAtTheNextTick)
{
    const size_t nWithout = GetParam().nTicksWithout;
    CProbeUpdateDlg dlg;
    dlg.m_afterTick = [&](CProbeUpdateDlg& d, UINT_PTR) {
        if (d.m_ticks.size() == nWithout)
            MakeHostFolder("SDMMC");
        if (d.m_nPhase != CUpdateDlg::PHASE_FIND_CARD)
            d.EndDialog(IDCANCEL);
    };
    if (nWithout == 0)
        MakeHostFolder("SDMMC");

    RunUntil(dlg, 500 * (nWithout + 5));

    ASSERT_EQ(dlg.m_ticks.size(), nWithout + 1);
    const CProbeUpdateDlg::Tick& found = dlg.m_ticks.back();
    EXPECT_EQ(found.nStartMs, 500 * (nWithout + 1));
    EXPECT_EQ(found.nPhaseBefore, CUpdateDlg::PHASE_FIND_CARD);
    EXPECT_EQ(found.nPhaseAfter, CUpdateDlg::PHASE_FIND_PACKAGE);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, CardArrivalTest,
    testing::Values(ArrivalCase{"FromTheStart", 0}, ArrivalCase{"AfterOneTick", 1},
                    ArrivalCase{"AfterSevenTicks", 7}, ArrivalCase{"AfterAMinute", 120}),
    [](const testing::TestParamInfo<ArrivalCase>& info) { return info.param.name; });

}  // namespace
