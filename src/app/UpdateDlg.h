// The update dialog: the program's main window and main loop. A 500 ms timer drives the phases
// that find the card, find the package, run the installation and hand over to the result
// dialog and the restart.
#pragma once

#include "platform/framework/afxwin.h"

class CUpdateDlg : public CDialog {
public:
    // The values of m_nPhase; 6 and 7 are never used.
    enum {
        PHASE_FIND_CARD = 1,
        PHASE_FIND_PACKAGE = 2,
        PHASE_PACKAGE_FOUND = 3,
        PHASE_UPDATING = 4,
        PHASE_UPDATED = 5,
        PHASE_FINISHED = 8,
    };
    // The timer that drives the phases.
    static const UINT_PTR PHASE_TIMER = 102;

    explicit CUpdateDlg(CWnd* pParent = nullptr);
    ~CUpdateDlg() override;

    // Reads the registry value that names the card folder into pBuffer (cbBuffer bytes).
    // Non-zero when a name shorter than the buffer was read; it is then zero-terminated in the
    // buffer, also when the value itself lacks a terminator.
    BOOL ReadSdFolderName(LPWSTR pBuffer, DWORD cbBuffer);

    // Installation (install/).
    void RunUpdate();
    void PrepareDestination(LPWSTR pBuffer, DWORD cbBuffer);
    void ClearAppFolder(LPCWSTR pszPath);
    // Virtual so that a test can watch the recounts of the update run.
    virtual int CountFiles(LPCWSTR pszFolder);
    void ApplyDeviceSettings();

    void RestartDevice();

    HICON m_hIcon;
    CString m_strPackagePath;
    CString m_strSdFolder;
    CProgressCtrl m_progress;
    int m_nPhase;
    BOOL m_bUpdateOk;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    void ShowStatus(LPCWSTR pszText);
    void FindCard();
    void FindPackage();
    void Update();
    void Finish();
};
