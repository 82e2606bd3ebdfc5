#include "app/UpdateDlg.h"

#include "app/InformationDlg.h"
#include "app/SdFolder.h"
#include "res/resource.h"

namespace {

const UINT PHASE_PERIOD_MS = 500;
// The update dialog stays on the screen with its last status for a moment before the result.
const DWORD RESULT_PAUSE_MS = 1500;

}  // namespace

BEGIN_MESSAGE_MAP(CUpdateDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CUpdateDlg::CUpdateDlg(CWnd* pParent)
    : CDialog(IDD_UPDATE_DIALOG, pParent), m_hIcon(NULL), m_strPackagePath(), m_strSdFolder(),
      m_progress(), m_nPhase(0), m_bUpdateOk(0)
{
    m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    m_nPhase = PHASE_FIND_CARD;
    m_strSdFolder = DEFAULT_SD_FOLDER;
}

CUpdateDlg::~CUpdateDlg()
{
}

void CUpdateDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

BOOL CUpdateDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    SetTimer(PHASE_TIMER, PHASE_PERIOD_MS, nullptr);
    m_strSdFolder = SettledSdFolder();
    return TRUE;
}

BOOL CUpdateDlg::ReadSdFolderName(LPWSTR pBuffer, DWORD cbBuffer)
{
    return ReadSdFolderValue(pBuffer, cbBuffer);
}

void CUpdateDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == PHASE_TIMER) {
        switch (m_nPhase) {
        case PHASE_FIND_CARD:
            FindCard();
            break;
        case PHASE_FIND_PACKAGE:
            FindPackage();
            break;
        case PHASE_PACKAGE_FOUND:
            Update();
            break;
        case PHASE_UPDATED:
            Finish();
            break;
        default:
            break;
        }
    }
    CDialog::OnTimer(nIDEvent);
}

void CUpdateDlg::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(PHASE_TIMER);
}

// The text is on the screen at once, also when the message loop is not running.
void CUpdateDlg::ShowStatus(LPCWSTR pszText)
{
    CWnd* pStatus = GetDlgItem(IDC_STATUS);
    if (pStatus)
        pStatus->SetWindowText(pszText);
    Invalidate(TRUE);
    UpdateWindow();
}

// Any attributes at all will do: a file of that name counts as the card as well.
void CUpdateDlg::FindCard()
{
    ShowStatus(STATUS_FINDING_CARD);
    if (::GetFileAttributesW(m_strSdFolder) != INVALID_FILE_ATTRIBUTES)
        m_nPhase = PHASE_FIND_PACKAGE;
}

void CUpdateDlg::FindPackage()
{
    ShowStatus(STATUS_FINDING_PACKAGE);
    CString strCandidate = PackageCandidate(m_strSdFolder);
    if (::GetFileAttributesW(strCandidate) == INVALID_FILE_ATTRIBUTES)
        return;
    m_strPackagePath = strCandidate;
    m_nPhase = PHASE_PACKAGE_FOUND;
}

// The run blocks this tick until it is done; a tick it lets through finds phase 4 and passes.
void CUpdateDlg::Update()
{
    m_nPhase = PHASE_UPDATING;
    RunUpdate();
    m_nPhase = PHASE_UPDATED;
}

// The phase moves on and the timer stops before the result dialog's loop runs, so no tick
// reaches the phases again.
void CUpdateDlg::Finish()
{
    m_nPhase = PHASE_FINISHED;
    KillTimer(PHASE_TIMER);
    CInformationDlg dlg(this);
    ::Sleep(RESULT_PAUSE_MS);
    dlg.DoModal();
    RestartDevice();
}

void CUpdateDlg::RestartDevice()
{
    ::KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
}
