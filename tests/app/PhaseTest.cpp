#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UpdaterTest.h"

namespace {

const std::string CARD = "Finding the SD card ...";
const std::string PACKET = "Finding the application  packet ...";

// The first two ticks come at 500 and 1000 ms; the third would start the update.
const uint64_t BEFORE_THIRD_TICK_MS = 1200;

struct HostItem {
    std::string path;
    bool bFolder;
};

struct DiscoveryCase {
    const char* name;
    std::string registry;
    std::vector<HostItem> items;
    int nPhase;                     // after two ticks
    std::u16string packagePath;
    std::vector<std::string> statuses;
};

std::string FolderRegistry(const std::string& folder)
{
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory]\r\n"
           "\"Folder\"=\"" + folder + "\"\r\n";
}

class DiscoveryTest : public UpdaterTest, public testing::WithParamInterface<DiscoveryCase> {
protected:
    std::string RegistryText() const override { return GetParam().registry; }
};

TEST_P(DiscoveryTest, FindsTheCardFolderThenThePackage)
{
    for (const HostItem& item : GetParam().items) {
        if (item.bFolder)
            MakeHostFolder(item.path);
        else
            WriteHostFile(item.path, "not a package");
    }
    CProbeUpdateDlg dlg;

    RunUntil(dlg, BEFORE_THIRD_TICK_MS);

    EXPECT_EQ(dlg.m_nPhase, GetParam().nPhase);
    EXPECT_EQ(Text(dlg.m_strPackagePath), GetParam().packagePath);
    EXPECT_EQ(Statuses(), GetParam().statuses);
    EXPECT_EQ(dlg.m_ticks.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DiscoveryTest,
    testing::Values(
        DiscoveryCase{"NoCard", "", {}, 1, u"", {CARD}},
        DiscoveryCase{"CardWithoutPackage", "", {{"SDMMC", true}}, 2, u"", {CARD, PACKET}},
        DiscoveryCase{"FileNamedLikeTheCard", "", {{"SDMMC", false}}, 2, u"", {CARD, PACKET}},
        DiscoveryCase{"Package", "", {{"SDMMC/QAVApp.msk", false}}, 3, u"\\SDMMC\\QAVApp.msk",
                      {CARD, PACKET}},
        DiscoveryCase{"FolderNamedLikeThePackage", "", {{"SDMMC/QAVApp.msk", true}}, 3,
                      u"\\SDMMC\\QAVApp.msk", {CARD, PACKET}},
        DiscoveryCase{"NamesInOtherCase", "", {{"sdmmc/qavapp.MSK", false}}, 3,
                      u"\\SDMMC\\QAVApp.msk", {CARD, PACKET}},
        DiscoveryCase{"CardFolderFromTheRegistry", FolderRegistry("Storage Card"),
                      {{"Storage Card/QAVApp.msk", false}}, 3, u"\\Storage Card\\QAVApp.msk",
                      {CARD, PACKET}},
        DiscoveryCase{"DefaultFolderIsNotLookedAt", FolderRegistry("Storage Card"),
                      {{"SDMMC/QAVApp.msk", false}}, 1, u"", {CARD}},
        // The root is the card; its package's path, \\QAVApp.msk, names a network path.
        DiscoveryCase{"EmptyFolderNameIsTheRoot", FolderRegistry(""), {{"QAVApp.msk", false}}, 2, u"",
                      {CARD, PACKET}}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

// ---- Ticks that must not move the phases -------------------------------------------------------

struct StillCase {
    const char* name;
    int nPhase;
    UINT_PTR nTimer;
};

class StillTickTest : public UpdaterTest, public testing::WithParamInterface<StillCase> {};

TEST_P(StillTickTest, ChangesNothing)
{
    // Card and package are there, so a tick that did any work would show.
    MakeHostFolder("SDMMC/QAVApp.msk");
    CProbeUpdateDlg dlg;
    bool bArranged = false;
    size_t nLinesBefore = 0;
    size_t nLinesAfter = 0;
    int nPhaseAfter = 0;
    dlg.m_beforeTick = [&](CProbeUpdateDlg& d, UINT_PTR) {
        if (bArranged)
            return true;
        bArranged = true;
        d.m_nPhase = GetParam().nPhase;
        nLinesBefore = JournalLines().size();
        d.SendMessage(WM_TIMER, GetParam().nTimer, 0);
        nPhaseAfter = d.m_nPhase;
        nLinesAfter = JournalLines().size();
        d.EndDialog(IDCANCEL);
        return false;
    };

    RunUntil(dlg, 5000);

    ASSERT_TRUE(bArranged);
    EXPECT_EQ(nPhaseAfter, GetParam().nPhase);
    EXPECT_EQ(nLinesAfter, nLinesBefore) << "no status, result or restart";
    EXPECT_TRUE(dlg.m_strPackagePath.IsEmpty());
    EXPECT_EQ(dlg.m_bUpdateOk, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, StillTickTest,
    testing::Values(StillCase{"OtherTimerInPhase1", 1, 77},
                    StillCase{"OtherTimerInPhase2", 2, 103},
                    StillCase{"OtherTimerInPhase3", 3, 101},
                    StillCase{"OtherTimerInPhase5", 5, 0},
                    StillCase{"Phase4", 4, CUpdateDlg::PHASE_TIMER},
                    StillCase{"Phase8", 8, CUpdateDlg::PHASE_TIMER},
                    StillCase{"UnusedPhase6", 6, CUpdateDlg::PHASE_TIMER},
                    StillCase{"UnusedPhase7", 7, CUpdateDlg::PHASE_TIMER},
                    StillCase{"PhaseZero", 0, CUpdateDlg::PHASE_TIMER},
                    StillCase{"NegativePhase", -1, CUpdateDlg::PHASE_TIMER}),
    [](const testing::TestParamInfo<StillCase>& info) { return info.param.name; });

}  // namespace
