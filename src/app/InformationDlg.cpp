#include "app/InformationDlg.h"

#include "app/UpdateDlg.h"
#include "res/resource.h"

namespace {

const LPCWSTR MESSAGE_OK = _T("Update Application OK. Please remove the sdcard !");
const LPCWSTR MESSAGE_ERROR = _T("Update Application Error. Please Update Again !");
const LPCWSTR BUTTON_OK = _T("OK");
const LPCWSTR BUTTON_ERROR = _T("EXIT");

}  // namespace

IMPLEMENT_DYNAMIC(CInformationDlg, CDialog)

BEGIN_MESSAGE_MAP(CInformationDlg, CDialog)
END_MESSAGE_MAP()

CInformationDlg::CInformationDlg(CUpdateDlg* pUpdateDlg)
    : CDialog(IDD_INFORMATION, pUpdateDlg), m_pUpdateDlg(pUpdateDlg)
{
}

CInformationDlg::~CInformationDlg()
{
}

// The caption stays as the template has it, whatever the outcome.
BOOL CInformationDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    BOOL bUpdateOk = m_pUpdateDlg->m_bUpdateOk;
    SetItemText(IDC_MESSAGE, bUpdateOk ? MESSAGE_OK : MESSAGE_ERROR);
    SetItemText(IDOK, bUpdateOk ? BUTTON_OK : BUTTON_ERROR);
    return TRUE;
}

void CInformationDlg::SetItemText(int nID, LPCWSTR pszText)
{
    CWnd* pItem = GetDlgItem(nID);
    if (pItem)
        pItem->SetWindowText(pszText);
}
