// Posting a message: a WM_CLOSE posted to another application's window is journaled as it is
// posted, as the device's window manager sees it, whenever that application gets to it.
#include "platform/win32/DeviceCalls.h"
#include "platform/win32/DeviceJournal.h"

BOOL WINAPI DevicePostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    DWORD dwProcessId = 0;
    if (Msg == WM_CLOSE && GetWindowThreadProcessId(hWnd, &dwProcessId) && dwProcessId != GetCurrentProcessId()) {
        WCHAR szTitle[512] = {};
        GetWindowTextW(hWnd, szTitle, 512);
        win32::JournalWrite(observe::CloseRequest(win32::Utf8(szTitle)));
    }
    return PostMessageW(hWnd, Msg, wParam, lParam);
}
