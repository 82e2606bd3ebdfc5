// The update run inside the update dialog, from the package found on the card to the result
// dialog and the restart, on the virtual clock.
#include <algorithm>
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"
#include "platform/emulator/device/Device.h"
#include "platform/emulator/device/DeviceFaults.h"

namespace {

const char kSdStatus[] = "Finding the SD card ...";
const char kPackageStatus[] = "Finding the application  packet ...";
const char kUpdatingStatus[] = "Application Updating ...";
const char kOkMessage[] = "Update Application OK. Please remove the sdcard !";
const char kErrorMessage[] = "Update Application Error. Please Update Again !";

class UpdateRunTest : public UpdateDeviceTest {
protected:
    void SetUp() override
    {
        UpdateDeviceTest::SetUp();
        WriteHostFile("ResidentFlash2\\APP\\readme.txt", "version 1\n");
        WriteHostFile("ResidentFlash2\\APP\\stale.log", "left by version 1\n");
        WriteHostFile("SDMMC\\FactoryConfig.xml", "<FactoryConfig/>\n");
    }

    bool OldAppCleared() const { return !HostExists("ResidentFlash2\\APP\\stale.log"); }
    bool SettingsApplied() const { return !JournalEvents("calibrate").empty(); }
};

TEST_F(UpdateRunTest, OneSuccessfulUpdate)
{
    WritePackage(AppTree());
    CCountingUpdateDlg dialog;

    dialog.DoModal();

    EXPECT_NE(dialog.m_bUpdateOk, FALSE);
    EXPECT_EQ(dialog.m_nAppCounts, 1);
    EXPECT_EQ(JournalTexts("status", "text"),
              (std::vector<std::string>{kSdStatus, kPackageStatus, kUpdatingStatus}));
    EXPECT_EQ(JournalActions(), (std::vector<std::string>{"registry-delete", "copy", "calibrate",
                                                           "result", "restart"}));
    EXPECT_EQ(JournalTexts("result", "message"), std::vector<std::string>{kOkMessage});
    EXPECT_EQ(JournalTexts("result", "button"), std::vector<std::string>{"OK"});

    EXPECT_EQ(ListHostFolder(kAppFolder),
              (std::vector<std::string>{"config", "main.exe", "readme.txt"}));
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\APP\\readme.txt"), "version 2\n");
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\APP\\main.exe"), std::string(20000, 'x'));
    EXPECT_EQ(ReadHostFile("ResidentFlash2\\APP\\config\\FactoryConfig.xml"), "<FactoryConfig/>\n");
    EXPECT_FALSE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\ShellEx"));
    EXPECT_TRUE(emu::Device::RegistryKeyExists(HKEY_CURRENT_USER, u"OEM\\Backlight"));
    EXPECT_TRUE(IsClosed(kPackagePath));
}

// A platform call that handles messages while the installation runs lets a tick of the timer
// through: it finds phase 4 and does nothing, and the update runs once.
TEST_F(UpdateRunTest, ATimerTickDuringTheInstallationDoesNothing)
{
    WritePackage(AppTree());
    CCountingUpdateDlg dialog;
    int nTicksSent = 0;
    emu::DeviceFaults::SetCallSpy([&dialog, &nTicksSent](emu::DeviceCall call, uint64_t, LPCWSTR) {
        if (call == emu::DeviceCall::WriteFile && nTicksSent++ == 0)
            SendMessageW(dialog.m_hWnd, WM_TIMER, CUpdateDlg::PHASE_TIMER, 0);
    });

    dialog.DoModal();

    EXPECT_GT(nTicksSent, 0);
    EXPECT_NE(dialog.m_bUpdateOk, FALSE);
    EXPECT_EQ(dialog.m_nAppCounts, 1) << "one update run, one count";
    EXPECT_EQ(JournalTexts("status", "text"),
              (std::vector<std::string>{kSdStatus, kPackageStatus, kUpdatingStatus}));
    EXPECT_EQ(JournalTexts("result", "message"), std::vector<std::string>{kOkMessage});
    EXPECT_EQ(JournalEvents("restart").size(), 1u);
}

enum class Package {
    Good,
    Missing,            // gone between finding it and the run
    WrongMagic,
    Truncated,          // its last block cut short
    CountTooHigh,       // the header promises two files more than it holds
    NoAppEntries,       // a header count of 0 and nothing for APP
};

struct RunCase {
    const char* name;
    Package package;
    int nLingeringCounts;
    bool bOk;
    int nCounts;
    bool bCleared;
    bool bSettings;
};

void PrintTo(const RunCase& row, std::ostream* os) { *os << row.name; }

class UpdateRunOutcomeTest : public UpdateRunTest, public testing::WithParamInterface<RunCase> {
protected:
    void LayPackage(CUpdateDlg& dialog) const
    {
        std::string image = msk::BuildPackage(AppTree(), msk::CountAppFiles(AppTree()));
        switch (GetParam().package) {
        case Package::Good:
            break;
        case Package::Missing:
            // As if the package had been found just before the card was pulled.
            dialog.m_strPackagePath = U16(kPackagePath).c_str();
            dialog.m_nPhase = CUpdateDlg::PHASE_PACKAGE_FOUND;
            return;
        case Package::WrongMagic:
            image[0] = 'X';
            break;
        case Package::Truncated:
            image.resize(image.size() - 4);
            break;
        case Package::CountTooHigh:
            image = msk::BuildPackage(AppTree(), msk::CountAppFiles(AppTree()) + 2);
            break;
        case Package::NoAppEntries:
            image = msk::BuildPackage({Folder("Other\\"), File("Other\\x.txt", "x")}, 0);
            break;
        }
        WriteHostFile(kPackagePath, image);
    }
};

TEST_P(UpdateRunOutcomeTest, OutcomeStatusAndWhatIsLeftBehind)
{
    const RunCase& row = GetParam();
    CCountingUpdateDlg dialog;
    dialog.m_nLingeringCounts = row.nLingeringCounts;
    LayPackage(dialog);

    dialog.DoModal();

    EXPECT_EQ(dialog.m_bUpdateOk != FALSE, row.bOk);
    EXPECT_EQ(dialog.m_nAppCounts, row.nCounts);
    EXPECT_EQ(OldAppCleared(), row.bCleared);
    EXPECT_EQ(SettingsApplied(), row.bSettings);
    EXPECT_EQ(JournalTexts("status", "text").back(),
              row.bCleared ? kUpdatingStatus : kPackageStatus);
    EXPECT_EQ(JournalTexts("result", "message"),
              std::vector<std::string>{row.bOk ? kOkMessage : kErrorMessage});
    EXPECT_EQ(JournalEvents("restart").size(), 1u);
    if (!row.bCleared) {
        EXPECT_EQ(ReadHostFile("ResidentFlash2\\APP\\readme.txt"), "version 1\n");
    }
    if (row.package != Package::Missing) {
        EXPECT_TRUE(IsClosed(kPackagePath));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateRunOutcomeTest, testing::Values(
    RunCase{"MatchAtTheFirstCount", Package::Good, 0, true, 1, true, true},
    RunCase{"MatchAtTheSixthCount", Package::Good, 5, true, 6, true, true},
    RunCase{"NoMatchInSixCounts", Package::Good, 6, false, 6, true, false},
    RunCase{"HeaderCountTooHigh", Package::CountTooHigh, 0, false, 6, true, false},
    RunCase{"HeaderCountZeroWithoutApp", Package::NoAppEntries, 0, true, 1, true, true},
    RunCase{"PackageGone", Package::Missing, 0, false, 0, false, false},
    RunCase{"WrongMagic", Package::WrongMagic, 0, false, 0, false, false},
    RunCase{"ExtractionFails", Package::Truncated, 0, false, 0, true, false}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
