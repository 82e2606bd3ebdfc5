// Modules loaded at run time, the clock, and the restart.
#include "platform/emulator/device/Device.h"
#include "platform/winapi.h"
#include "support/DeviceTest.h"

namespace {

// The replacement export is a plain function that can't capture anything, so it counts in a
// global.
int g_nCalibrations = 0;

INT_PTR CountingCalibrate()
{
    ++g_nCalibrations;
    return TRUE;
}

class ModuleTest : public DeviceTest {};

TEST_F(ModuleTest, TouchCalibrateOfTheCoreLibraryJournalsTheCalibration)
{
    HMODULE hCore = LoadLibraryW(u"COREDLL.DLL");
    ASSERT_NE(hCore, nullptr);
    FARPROC pfnCalibrate = GetProcAddressW(hCore, u"TouchCalibrate");
    ASSERT_NE(pfnCalibrate, nullptr);
    pfnCalibrate();
    // The time is 0.000 because nothing has moved the device clock yet.
    EXPECT_EQ(JournalLines(), std::vector<std::string>{R"({"event":"calibrate","t":0.000})"});
    // The other spelling gives the same handle: module names are matched without regard to case.
    // This lookup adds no reference, so the single FreeLibrary below is enough to unload the
    // module.
    EXPECT_EQ(GetModuleHandleW(u"coredll.dll"), hCore);
    EXPECT_TRUE(FreeLibrary(hCore));

    // Once released, the handle is no longer a module.
    EXPECT_EQ(GetProcAddressW(hCore, u"TouchCalibrate"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(hCore));
    EXPECT_EQ(GetModuleHandleW(u"coredll.dll"), nullptr);
}

TEST_F(ModuleTest, UnknownModulesAndExportsAreNotFound)
{
    EXPECT_EQ(LoadLibraryW(u"touch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE hCore = LoadLibraryW(u"coredll.dll");
    // Export names, unlike module names, must match in case and in full, so even "touchcalibrate"
    // is refused.
    for (const char16_t* pszName : {u"touchcalibrate", u"TouchCalibrateEx", u""}) {
        EXPECT_EQ(GetProcAddressW(hCore, pszName), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    FreeLibrary(hCore);
    // A null name asks for the program's own module, which needs no loading.
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST_F(ModuleTest, TestsCanReplaceRemoveOrDropTheExport)
{
    // The counter outlives a test, so it starts from zero here.
    g_nCalibrations = 0;
    emu::Device::SetModuleExport(u"coredll.dll", "TouchCalibrate", &CountingCalibrate);
    HMODULE hCore = LoadLibraryW(u"coredll.dll");
    GetProcAddressW(hCore, u"TouchCalibrate")();
    EXPECT_EQ(g_nCalibrations, 1);
    // The journal entry is written by the built-in export, so it stays empty once that is
    // replaced.
    EXPECT_TRUE(JournalLines().empty());

    // A null function removes just the export; the module itself still loads until RemoveModule
    // takes it away.
    emu::Device::SetModuleExport(u"coredll.dll", "TouchCalibrate", nullptr);
    EXPECT_EQ(GetProcAddressW(hCore, u"TouchCalibrate"), nullptr);
    FreeLibrary(hCore);

    emu::Device::RemoveModule(u"COREDLL.dll");
    EXPECT_EQ(LoadLibraryW(u"coredll.dll"), nullptr);
    // Undoes both the removed export and the removed module.
    emu::Device::ResetModules();
    EXPECT_NE(LoadLibraryW(u"coredll.dll"), nullptr);
}

class KernelTest : public DeviceTest {};

TEST_F(KernelTest, SleepMovesTheDeviceClockOn)
{
    DWORD dwStart = GetTickCount();
    Sleep(1500);
    // Equality can be exact because the sleep itself moves the clock. The unsigned difference also
    // holds across a wrap of the tick count.
    EXPECT_EQ(GetTickCount() - dwStart, 1500u);
}

TEST_F(KernelTest, RebootJournalsTheRestartAndRunsTheHandler)
{
    int nRestarts = 0;
    // With a handler set, the restart returns to the caller instead of ending the process, so the
    // test can go on to check the journal.
    emu::Device::SetRestartHandler([&nRestarts] { ++nRestarts; });
    Sleep(250);
    EXPECT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(nRestarts, 1);
    EXPECT_EQ(JournalLines(), std::vector<std::string>{R"({"event":"restart","t":0.250})"});
}

TEST_F(KernelTest, OtherControlCodesAreNotSupported)
{
    // The low two bits of a control code hold the transfer method, so adding 4 gives the next
    // function number with everything else unchanged.
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT + 4, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(JournalLines().empty());
}

TEST_F(KernelTest, ByDefaultARestartEndsTheProgramWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with nothing on its error stream. If the restart returned, the text
    // printed after it would break the match with "^$".
    EXPECT_EXIT(
        {
            emu::Device::SetRestartHandler(nullptr);
            KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
            fprintf(stderr, "still running");
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace
