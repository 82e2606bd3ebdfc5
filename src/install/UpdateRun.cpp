// The update run: open the package, clear the old application, install every entry, check
// that every file arrived, apply the device settings, and close the package on every way out.
#include "app/UpdateDlg.h"
#include "app/UpdaterNames.h"
#include "package/PackageReader.h"
#include "res/resource.h"

namespace {

// A package that cannot be opened leaves the dialog as if it were still being looked for.
const LPCWSTR STATUS_NO_PACKAGE = STATUS_FINDING_PACKAGE;
const int DESTINATION_UNITS = 200;
// The first count and up to five recounts.
const int MAX_COUNTS = 6;

void SetStatusText(CUpdateDlg& dlg, LPCWSTR pszText)
{
    CWnd* pStatus = dlg.GetDlgItem(IDC_STATUS);
    if (pStatus != NULL)
        pStatus->SetWindowText(pszText);
}

BOOL InstalledCountMatches(CUpdateDlg& dlg, DWORD dwExpected)
{
    for (int nCount = 0; nCount < MAX_COUNTS; ++nCount) {
        if ((DWORD)dlg.CountFiles(APP_FOLDER) == dwExpected)
            return TRUE;
    }
    return FALSE;
}

void InstallPackage(CUpdateDlg& dlg, CPackageReader& reader)
{
    // Nothing is deleted before the package is known to be readable.
    if (!reader.Open(dlg.m_strPackagePath)) {
        SetStatusText(dlg, STATUS_NO_PACKAGE);
        return;
    }
    // Painted at once: the message loop does not run again until the run is over.
    SetStatusText(dlg, STATUS_UPDATING);
    InvalidateRect(dlg.m_hWnd, NULL, TRUE);
    UpdateWindow(dlg.m_hWnd);

    WCHAR szDestination[DESTINATION_UNITS];
    ZeroMemory(szDestination, sizeof szDestination);
    dlg.PrepareDestination(szDestination, sizeof szDestination);

    dlg.m_bUpdateOk = reader.ExtractAll(szDestination);
    if (!dlg.m_bUpdateOk)
        return;
    if (!InstalledCountMatches(dlg, reader.m_header.dwFileCount)) {
        dlg.m_bUpdateOk = FALSE;
        return;
    }
    dlg.ApplyDeviceSettings();
}

}  // namespace

void CUpdateDlg::RunUpdate()
{
    CPackageReader reader(this);
    InstallPackage(*this, reader);
    // Also releases a handle that a failed Open left behind.
    reader.Close();
}
