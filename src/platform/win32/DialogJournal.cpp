#include "platform/win32/DialogJournal.h"

#include <string>

#include "platform/win32/DeviceJournal.h"
#include "res/resource.h"

namespace {

struct DialogState {
    HWND hUpdateDialog = NULL;   // once shown
    std::wstring lastStatus;
};

DialogState g_state;

std::wstring WindowText(HWND hWnd)
{
    WCHAR szText[512] = {};
    if (hWnd)
        GetWindowTextW(hWnd, szText, 512);
    return szText;
}

void ReportStatus(const std::wstring& text)
{
    g_state.lastStatus = text;
    win32::JournalWrite("status", {{"text", text}});
}

// A dialog has been built and initialised: the one with a status line over a progress bar is
// the update dialog, the one with a message the result dialog.
void DialogInitialised(HWND hDlg)
{
    if (GetDlgItem(hDlg, IDC_STATUS) && GetDlgItem(hDlg, IDC_PROGRESS)) {
        g_state.hUpdateDialog = hDlg;
        ReportStatus(WindowText(GetDlgItem(hDlg, IDC_STATUS)));
    } else if (GetDlgItem(hDlg, IDC_MESSAGE)) {
        win32::JournalWrite("result", {{"message", WindowText(GetDlgItem(hDlg, IDC_MESSAGE))},
                                       {"button", WindowText(GetDlgItem(hDlg, IDOK))}});
    }
}

void TextSet(HWND hWnd)
{
    if (!g_state.hUpdateDialog || GetParent(hWnd) != g_state.hUpdateDialog || GetDlgCtrlID(hWnd) != IDC_STATUS)
        return;
    std::wstring text = WindowText(hWnd);
    if (text != g_state.lastStatus)
        ReportStatus(text);
}

// Called after each sent message has been handled.
LRESULT CALLBACK AfterMessage(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HC_ACTION) {
        const CWPRETSTRUCT* pMessage = (const CWPRETSTRUCT*)lParam;
        if (pMessage->message == WM_INITDIALOG)
            DialogInitialised(pMessage->hwnd);
        else if (pMessage->message == WM_SETTEXT)
            TextSet(pMessage->hwnd);
        else if (pMessage->message == WM_DESTROY && pMessage->hwnd == g_state.hUpdateDialog)
            g_state.hUpdateDialog = NULL;
    }
    return CallNextHookEx(NULL, nCode, wParam, lParam);
}

}  // namespace

namespace win32 {

void JournalDialogs()
{
    SetWindowsHookExW(WH_CALLWNDPROCRET, AfterMessage, NULL, GetCurrentThreadId());
}

}  // namespace win32
