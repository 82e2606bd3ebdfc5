#include "platform/framework/HandleMap.h"

namespace {

// The one application object, registered by its constructor.
CWinApp* g_pApp = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName)
    : m_pszAppName(lpszAppName), m_hInstance(NULL), m_pMainWnd(nullptr)
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

// Every window of the program is a modal dialog that runs its own loop, so there is no
// message loop left to run here.
int CWinApp::Run()
{
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return 0;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return ::GetModuleHandleW(nullptr);
}

int AfxWinMain()
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return -1;
    pApp->m_hInstance = AfxGetInstanceHandle();
    int nExitCode = pApp->InitInstance() ? pApp->Run() : pApp->ExitInstance();
    CHandleMap::DeleteTemporaries();
    return nExitCode;
}
