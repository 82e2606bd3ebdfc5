#include "platform/win32/DialogJournal.h"

#include <string>

#include "platform/win32/DeviceJournal.h"

namespace {

struct DialogState {
    observe::DialogIds ids;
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
    win32::JournalWrite(observe::Status(win32::Utf8(text)));
}

// A dialog has been built and initialised: Windows keeps no template number with a dialog, so
// the one with a status line over a progress bar is the update dialog, the one with a message
// the result dialog.
void DialogInitialised(HWND hDlg)
{
    const observe::DialogIds& ids = g_state.ids;
    if (GetDlgItem(hDlg, ids.nStatus) && GetDlgItem(hDlg, ids.nProgress)) {
        g_state.hUpdateDialog = hDlg;
        ReportStatus(WindowText(GetDlgItem(hDlg, ids.nStatus)));
    } else if (GetDlgItem(hDlg, ids.nMessage)) {
        win32::JournalWrite(observe::Result(win32::Utf8(WindowText(GetDlgItem(hDlg, ids.nMessage))),
                                            win32::Utf8(WindowText(GetDlgItem(hDlg, ids.nButton)))));
    }
}

void TextSet(HWND hWnd)
{
    if (!g_state.hUpdateDialog || GetParent(hWnd) != g_state.hUpdateDialog ||
        GetDlgCtrlID(hWnd) != g_state.ids.nStatus)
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
    if (!WatchedDialogs(&g_state.ids))
        return;
    SetWindowsHookExW(WH_CALLWNDPROCRET, AfterMessage, NULL, GetCurrentThreadId());
}

}  // namespace win32
