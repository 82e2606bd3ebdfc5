#include "platform/framework/HandleMap.h"

namespace {

// Modal loops running now; temporaries left when the outermost one ends belong to no live dialog.
int g_nModalDepth = 0;

// The dialog's window is going: nothing may name it any longer.
void ForgetWindow(CDialog* pDlg, HWND hWnd)
{
    ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
    CWinApp* pApp = AfxGetApp();
    if (pApp && pApp->m_pMainWnd == pDlg)
        pApp->m_pMainWnd = nullptr;
    CHandleMap::ReleaseDialog(hWnd);
}

}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
}

INT_PTR CDialog::DoModal()
{
    HWND hParent = m_pParentWnd ? m_pParentWnd->m_hWnd : NULL;
    ++g_nModalDepth;
    INT_PTR nResult = ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate),
                                        hParent, DialogProc, (LPARAM)this);
    if (--g_nModalDepth == 0)
        CHandleMap::DeleteTemporaries();
    return nResult;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CDialog* pDlg = (CDialog*)lParam;
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        pDlg->Attach(hWnd);
        return pDlg->OnInitDialog();
    }

    // Messages before WM_INITDIALOG and after WM_DESTROY have no object to go to.
    CDialog* pDlg = (CDialog*)::GetWindowLongPtrW(hWnd, DWLP_USER);
    if (!pDlg)
        return FALSE;
    LRESULT lResult = pDlg->WindowProc(message, wParam, lParam);
    if (message == WM_DESTROY)
        ForgetWindow(pDlg, hWnd);
    return (INT_PTR)lResult;
}

// The dialog manager does the default processing itself whenever the dialog procedure
// returns FALSE, so there is nothing to do here.
LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM)
{
    return FALSE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}
