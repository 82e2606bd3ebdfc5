#include "app/InformationDlg.h"

#include "app/UpdateDlg.h"
#include "app/UpdaterNames.h"
#include "res/resource.h"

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
