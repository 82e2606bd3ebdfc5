// The core library is loaded only for the calibration: it is released again on every way out,
// whether or not it had the calibration to offer.
#include <string>

#include "UpdateDeviceTest.h"
#include "platform/emulator/device/Device.h"

namespace {

const char16_t kCoreLibrary[] = u"coredll.dll";

bool g_bLoadedDuringCalibration = false;

INT_PTR CalibrateAndLook()
{
    g_bLoadedDuringCalibration = GetModuleHandleW(kCoreLibrary) != nullptr;
    return TRUE;
}

struct ReleaseCase {
    const char* name;
    bool bExport;       // whether the library offers the calibration
};

void PrintTo(const ReleaseCase& row, std::ostream* os) { *os << row.name; }

class CoreLibraryReleaseTest : public UpdateDeviceTest,
                               public testing::WithParamInterface<ReleaseCase> {};

TEST_P(CoreLibraryReleaseTest, IsLoadedOnlyWhileTheSettingsAreApplied)
{
    emu::Device::SetModuleExport(kCoreLibrary, "TouchCalibrate",
                                 GetParam().bExport ? &CalibrateAndLook : nullptr);
    g_bLoadedDuringCalibration = false;
    ASSERT_EQ(GetModuleHandleW(kCoreLibrary), nullptr);

    CUpdateDlg dialog;
    dialog.ApplyDeviceSettings();

    EXPECT_EQ(g_bLoadedDuringCalibration, GetParam().bExport);
    EXPECT_EQ(GetModuleHandleW(kCoreLibrary), nullptr) << "still loaded";
}

INSTANTIATE_TEST_SUITE_P(Rows, CoreLibraryReleaseTest,
                         testing::Values(ReleaseCase{"WithCalibration", true},
                                         ReleaseCase{"WithoutCalibration", false}),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

}  // namespace
