#include "res/UpdaterResources.h"

#include "res/resource.h"

namespace {

const LPCWSTR CLASS_STATIC = _T("Static");
const LPCWSTR CLASS_BUTTON = _T("Button");

// ---- Dialog 102: the update dialog, a captionless box with a status line over a progress bar.

const DialogItemTemplate g_aUpdateItems[] = {
    {PROGRESS_CLASSW, IDC_PROGRESS, 1, 16, 211, 14,
     WS_CHILD | WS_VISIBLE | WS_DISABLED | PBS_SMOOTH, 0, nullptr},
    {CLASS_STATIC, IDC_STATUS, 32, 2, 138, 11,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER, 0, _T("Finding the SD card ...")},
};

const DialogTemplate g_updateDialog = {
    IDD_UPDATE_DIALOG, 0, 0, 214, 31,
    WS_POPUP | WS_VISIBLE | WS_BORDER | DS_SETFONT,
    WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW,
    nullptr, _T("Tahoma"), 8,
    g_aUpdateItems, sizeof g_aUpdateItems / sizeof g_aUpdateItems[0],
};

// ---- Dialog 133: the result dialog, shown only while it runs.

const DialogItemTemplate g_aInformationItems[] = {
    {CLASS_STATIC, IDC_MESSAGE, 13, 12, 196, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_CENTERIMAGE, 0,
     _T("Update Application OK. Please remove the sdcard !")},
    {CLASS_BUTTON, IDOK, 57, 32, 87, 19,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, _T("OK")},
};

const DialogTemplate g_informationDialog = {
    IDD_INFORMATION, 0, 0, 211, 57,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS,
    0,
    _T("Update Application OK"), _T("MS Shell Dlg"), 8,
    g_aInformationItems, sizeof g_aInformationItems / sizeof g_aInformationItems[0],
};

const DialogTemplate* const g_apDialogs[] = {&g_updateDialog, &g_informationDialog};

// ---- Icon 128: three sizes, each at three colour depths.

const IconImage g_aMainIcons[] = {
    {48, 4}, {48, 8}, {48, 24},
    {32, 4}, {32, 8}, {32, 24},
    {16, 4}, {16, 8}, {16, 24},
};

const IconGroup g_mainIcon = {IDR_MAINFRAME, g_aMainIcons, sizeof g_aMainIcons / sizeof g_aMainIcons[0]};

const IconGroup* const g_apIcons[] = {&g_mainIcon};

// ---- Version block.

const VersionBlock g_version = {
    _T("1.0.0.1"),
    _T("1.0.0.1"),
    _T("Application Updater"),
    _T("Installs the application from the SD card"),
    _T(""),
    _T(""),
};

}  // namespace

const ResourceTable g_updaterResources = {
    g_apDialogs, sizeof g_apDialogs / sizeof g_apDialogs[0],
    g_apIcons, sizeof g_apIcons / sizeof g_apIcons[0],
    &g_version,
};

const observe::DialogIds g_updaterDialogs = {IDD_UPDATE_DIALOG, IDC_STATUS, IDC_PROGRESS, IDD_INFORMATION, IDC_MESSAGE, IDOK};
