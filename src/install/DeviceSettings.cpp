// The settings a fresh installation needs: the old shell extensions go, the card's factory
// configuration joins the application, and the touch screen is calibrated. None of them can
// change the outcome of the update.
#include "app/UpdateDlg.h"
#include "install/RegistryKey.h"

namespace {

const WCHAR SHELL_EXTENSIONS_KEY[] = _T("OEM\\ShellEx");
// Taken from the root: the device has no current folder.
const WCHAR FACTORY_CONFIG_SOURCE[] = _T("SDMMC\\FactoryConfig.xml");
const WCHAR FACTORY_CONFIG_DESTINATION[] = _T("ResidentFlash2\\app\\config\\FactoryConfig.xml");
const WCHAR CORE_LIBRARY[] = _T("coredll.dll");
const WCHAR CALIBRATION_EXPORT[] = _T("TouchCalibrate");

void RunTouchCalibration()
{
    HMODULE hCore = LoadLibraryW(CORE_LIBRARY);
    if (hCore == NULL)
        return;
    FARPROC pfnCalibrate = GetProcAddressW(hCore, CALIBRATION_EXPORT);
    if (pfnCalibrate != NULL)
        pfnCalibrate();
    FreeLibrary(hCore);
}

}  // namespace

void CUpdateDlg::ApplyDeviceSettings()
{
    // Held for the whole step: the key is closed only after the calibration has returned.
    CRegistryKey currentUser(HKEY_CURRENT_USER, _T(""));
    currentUser.DeleteSubKey(SHELL_EXTENSIONS_KEY);
    CopyFileW(FACTORY_CONFIG_SOURCE, FACTORY_CONFIG_DESTINATION, FALSE);
    RunTouchCalibration();
}
