#include "platform/emulator/windows/DialogBox.h"

#include "platform/emulator/windows/DialogEvents.h"
#include "platform/emulator/display/KeyboardInput.h"
#include "platform/emulator/windows/MessageLoop.h"
#include "platform/emulator/windows/ResourceLoader.h"
#include "platform/emulator/windows/WindowControls.h"
#include "platform/emulator/windows/WindowSystem.h"
#include "platform/emulator/windows/WindowTable.h"

namespace emu {

namespace {

const std::u16string DIALOG_CLASS = u"#32770";
constexpr DWORD ERROR_CONTROL_ID_MISSING = 1421;   // ERROR_CONTROL_ID_NOT_FOUND

uint64_t g_nShowCount = 0;

// Messages for which a dialog procedure's own result is the message's result.
bool ReturnsProcedureResult(UINT uMsg)
{
    return uMsg == WM_INITDIALOG;
}

LRESULT DefaultDialogProcessing(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != WM_CLOSE)
        return DefWindowProcW(hDlg, uMsg, wParam, lParam);
    // Closing a dialog is cancelling it, unless its Cancel button is disabled.
    HWND hCancel = nullptr;
    for (HWND hChild : WindowTable::ChildrenOf(hDlg)) {
        if (WindowTable::Find(hChild)->m_nId == IDCANCEL)
            hCancel = hChild;
    }
    if (hCancel && !IsWindowEnabled(hCancel))
        return 0;
    WPARAM wCommand = static_cast<WPARAM>(IDCANCEL) | (static_cast<WPARAM>(BN_CLICKED) << 16);
    PostMessageW(hDlg, WM_COMMAND, wCommand, reinterpret_cast<LPARAM>(hCancel));
    return 0;
}

// The dialog class's window procedure: the dialog procedure first, the defaults when it
// declines a message. The procedure may destroy the dialog, so the window is looked up again.
LRESULT CALLBACK DialogWindowProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Window* pDialog = WindowTable::Find(hDlg);
    if (!pDialog)
        return 0;
    auto pfnDlgProc = reinterpret_cast<DLGPROC>(pDialog->m_alExtra[DLGPROC_SLOT]);
    if (pfnDlgProc) {
        pDialog->m_alExtra[MSGRESULT_SLOT] = 0;
        INT_PTR nHandled = pfnDlgProc(hDlg, uMsg, wParam, lParam);
        pDialog = WindowTable::Find(hDlg);
        if (nHandled)
            return (ReturnsProcedureResult(uMsg) || !pDialog) ? nHandled : pDialog->m_alExtra[MSGRESULT_SLOT];
        if (!pDialog)
            return 0;
    }
    return DefaultDialogProcessing(hDlg, uMsg, wParam, lParam);
}

bool KnowsEveryClass(const DialogTemplate& tmpl)
{
    for (int i = 0; i < tmpl.nItems; ++i) {
        if (!tmpl.pItems[i].pszClass || !ControlProcedure(tmpl.pItems[i].pszClass))
            return false;
    }
    return true;
}

HWND CreateControl(HWND hDlg, const DialogItemTemplate& item)
{
    Window control;
    control.m_hParent = hDlg;
    control.m_strClass = item.pszClass;
    control.m_strText = item.pszText ? item.pszText : u"";
    control.m_dwStyle = item.dwStyle | WS_CHILD;
    control.m_dwExStyle = item.dwExStyle;
    control.m_nId = item.nId;
    control.m_x = item.x;
    control.m_y = item.y;
    control.m_cx = item.cx;
    control.m_cy = item.cy;
    control.m_pfnWndProc = ControlProcedure(control.m_strClass);
    return WindowTable::Add(std::move(control));
}

// The dialog and its controls, the dialog hidden until it has been initialised. NULL when the
// template names a class the device does not have: nothing is created then.
HWND CreateFromTemplate(const DialogTemplate& tmpl, HWND hParent, DLGPROC pfnDlgProc)
{
    if (!KnowsEveryClass(tmpl))
        return nullptr;
    Window dialog;
    dialog.m_hParent = hParent;
    dialog.m_strClass = DIALOG_CLASS;
    dialog.m_strText = tmpl.pszCaption ? tmpl.pszCaption : u"";
    dialog.m_dwStyle = tmpl.dwStyle & ~WS_VISIBLE & ~WS_CHILD;
    dialog.m_dwExStyle = tmpl.dwExStyle;
    dialog.m_x = tmpl.x;
    dialog.m_y = tmpl.y;
    dialog.m_cx = tmpl.cx;
    dialog.m_cy = tmpl.cy;
    dialog.m_pfnWndProc = DialogWindowProc;
    dialog.m_pTemplate = &tmpl;
    dialog.m_alExtra[DLGPROC_SLOT] = reinterpret_cast<LONG_PTR>(pfnDlgProc);
    HWND hDlg = WindowTable::Add(std::move(dialog));
    for (int i = 0; i < tmpl.nItems; ++i)
        CreateControl(hDlg, tmpl.pItems[i]);
    return hDlg;
}

bool IsVisible(HWND hWnd)
{
    const Window* pWindow = WindowTable::Find(hWnd);
    return pWindow && (pWindow->m_dwStyle & WS_VISIBLE);
}

}  // namespace

void DialogBecameVisible(HWND hDlg)
{
    Window* pDialog = WindowTable::Find(hDlg);
    if (!pDialog || !pDialog->IsDialog() || pDialog->IsChild())
        return;
    pDialog->m_nShownOrder = ++g_nShowCount;
    if (pDialog->m_bShownOnce)
        return;
    pDialog->m_bShownOnce = true;
    DialogEvents::DialogShown(*pDialog);
    KeyboardInput::DialogShown(pDialog->m_pTemplate->nId);
}

HWND TopmostDialog()
{
    const Window* pTop = nullptr;
    for (HWND hWnd : WindowTable::All()) {
        const Window* pWindow = WindowTable::Find(hWnd);
        if (!pWindow->IsDialog() || pWindow->IsChild() || !(pWindow->m_dwStyle & WS_VISIBLE) ||
            (pWindow->m_dwStyle & WS_DISABLED))
            continue;
        if (!pTop || pWindow->m_nShownOrder > pTop->m_nShownOrder)
            pTop = pWindow;
    }
    return pTop ? pTop->m_hWnd : nullptr;
}

HWND CreateDialogWindow(const DialogTemplate* tmpl, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!tmpl)
        return nullptr;
    HWND hDlg = CreateFromTemplate(*tmpl, parent, proc);
    if (!hDlg)
        return nullptr;
    SendMessageW(hDlg, WM_INITDIALOG, 0, param);
    if ((tmpl->dwStyle & WS_VISIBLE) && WindowTable::Find(hDlg) && !IsVisible(hDlg))
        ShowWindow(hDlg, SW_SHOW);
    return WindowTable::Find(hDlg) ? hDlg : nullptr;
}

void DestroyDialogWindow(HWND hDlg)
{
    DestroyWindowTree(hDlg);
}

}  // namespace emu

using emu::Window;
using emu::WindowTable;

// The owner stays disabled while the dialog runs, so that keys and clicks reach only the dialog.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    const DialogTemplate* pTemplate = emu::ResourceLoader::FindDialog(lpTemplateName);
    if (!pTemplate) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    HWND hDlg = emu::CreateFromTemplate(*pTemplate, hWndParent, lpDialogFunc);
    if (!hDlg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    SendMessageW(hDlg, WM_INITDIALOG, 0, dwInitParam);

    bool bOwnerDisabled = WindowTable::Find(hWndParent) && IsWindowEnabled(hWndParent);
    if (bOwnerDisabled)
        EnableWindow(hWndParent, FALSE);
    // A modal dialog is shown once initialised, whatever its template says, unless it already
    // ended there.
    Window* pDialog = WindowTable::Find(hDlg);
    if (pDialog && !pDialog->m_bEnded && !emu::IsVisible(hDlg))
        ShowWindow(hDlg, SW_SHOW);

    emu::MessageLoop::RunModal(hDlg);

    pDialog = WindowTable::Find(hDlg);
    INT_PTR nResult = (pDialog && pDialog->m_bEnded) ? pDialog->m_nResult : -1;
    if (bOwnerDisabled)
        EnableWindow(hWndParent, TRUE);
    emu::DestroyWindowTree(hDlg);
    return nResult;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    Window* pDialog = emu::FindOrFail(hDlg);
    if (!pDialog)
        return FALSE;
    pDialog->m_bEnded = true;
    pDialog->m_nResult = nResult;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    if (!emu::FindOrFail(hDlg))
        return nullptr;
    for (HWND hChild : WindowTable::ChildrenOf(hDlg)) {
        if (WindowTable::Find(hChild)->m_nId == nIDDlgItem)
            return hChild;
    }
    SetLastError(emu::ERROR_CONTROL_ID_MISSING);
    return nullptr;
}
