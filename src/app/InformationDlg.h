// The result dialog: tells the user whether the installation succeeded, before the restart.
#pragma once

#include "platform/framework/afxwin.h"

class CUpdateDlg;

class CInformationDlg : public CDialog {
    DECLARE_DYNAMIC(CInformationDlg)
public:
    // pUpdateDlg: the dialog whose outcome is shown, also the parent; not owned.
    explicit CInformationDlg(CUpdateDlg* pUpdateDlg);
    ~CInformationDlg() override;

    CUpdateDlg* m_pUpdateDlg;

protected:
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()

private:
    void SetItemText(int nID, LPCWSTR pszText);
};
