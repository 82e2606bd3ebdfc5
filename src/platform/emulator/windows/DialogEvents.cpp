#include "platform/emulator/windows/DialogEvents.h"

#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/display/DisplayTerminal.h"
#include "host/Text.h"

namespace emu {

namespace {

bool IsDialogOf(const Window* pDialog, int nTemplateId)
{
    return pDialog && pDialog->IsDialog() && pDialog->m_pTemplate->nId == nTemplateId;
}

// The text of a dialog's control, empty when the control is missing.
std::u16string ControlText(HWND hDlg, int nId)
{
    for (HWND hChild : WindowTable::ChildrenOf(hDlg)) {
        const Window* pChild = WindowTable::Find(hChild);
        if (pChild->m_nId == nId)
            return pChild->m_strText;
    }
    return {};
}

void ReportStatus(const std::u16string& strText)
{
    std::string text = host::Utf8(strText);
    DeviceJournal::Write("status", {JournalField("text", text)});
    DisplayTerminal::PrintLine(text);
}

void ReportResult(HWND hDlg)
{
    std::string message = host::Utf8(ControlText(hDlg, RESULT_MESSAGE_CONTROL));
    std::string button = host::Utf8(ControlText(hDlg, RESULT_BUTTON_CONTROL));
    DeviceJournal::Write("result", {JournalField("message", message), JournalField("button", button)});
    DisplayTerminal::PrintLine(message + " [ " + button + " ]");
}

}  // namespace

void DialogEvents::DialogShown(const Window& dialog)
{
    if (IsDialogOf(&dialog, UPDATE_DIALOG_TEMPLATE))
        ReportStatus(ControlText(dialog.m_hWnd, UPDATE_STATUS_CONTROL));
    else if (IsDialogOf(&dialog, RESULT_DIALOG_TEMPLATE))
        ReportResult(dialog.m_hWnd);
}

void DialogEvents::TextChanged(const Window& window, const std::u16string& strOld)
{
    if (window.m_nId != UPDATE_STATUS_CONTROL || window.m_strText == strOld || !window.IsChild())
        return;
    const Window* pDialog = WindowTable::Find(window.m_hParent);
    if (IsDialogOf(pDialog, UPDATE_DIALOG_TEMPLATE) && pDialog->m_bShownOnce)
        ReportStatus(window.m_strText);
}

}  // namespace emu
