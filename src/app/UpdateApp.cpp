#include "app/UpdateApp.h"

#include "app/UpdateDlg.h"

namespace {

// The companion applications, in the order they are asked to close.
const LPCWSTR g_apszCompanionTitles[] = {
    _T("MUSIC_TEZ"),
    _T("BT_TEZ"),
    _T("SHELLEX_TEZ"),
    _T("OKB_PHONELINK"),
};

}  // namespace

CUpdateApp theApp;

BEGIN_MESSAGE_MAP(CUpdateApp, CWinApp)
END_MESSAGE_MAP()

CUpdateApp::CUpdateApp()
{
}

CUpdateApp::~CUpdateApp()
{
}

BOOL CUpdateApp::InitInstance()
{
    // The companions close on their own time; the update run starts ticks later.
    for (LPCWSTR pszTitle : g_apszCompanionTitles) {
        HWND hWnd = ::FindWindowW(nullptr, pszTitle);
        if (hWnd)
            ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
    }

    CUpdateDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}
