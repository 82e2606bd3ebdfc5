#include "platform/emulator/windows/DialogEvents.h"

#include "platform/emulator/device/DeviceJournal.h"
#include "platform/emulator/display/DisplayTerminal.h"
#include "platform/emulator/device/TextCodec.h"
#include "platform/emulator/windows/WindowSystem.h"

namespace emu {

namespace {

observe::DialogIds g_ids;

bool IsDialogOf(const Window* pDialog, int nTemplateId)
{
    return nTemplateId != 0 && pDialog && pDialog->IsDialog() && pDialog->m_pTemplate->nId == nTemplateId;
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

void Report(const observe::DeviceEvent& event)
{
    DeviceJournal::Write(event);
    DisplayTerminal::PrintLine(observe::PlainLine(event));
}

}  // namespace

void WatchDialogs(const observe::DialogIds& ids)
{
    g_ids = ids;
}

void DialogEvents::DialogShown(const Window& dialog)
{
    if (IsDialogOf(&dialog, g_ids.nUpdateDialog))
        Report(observe::Status(Utf8(ControlText(dialog.m_hWnd, g_ids.nStatus))));
    else if (IsDialogOf(&dialog, g_ids.nResultDialog))
        Report(observe::Result(Utf8(ControlText(dialog.m_hWnd, g_ids.nMessage)),
                               Utf8(ControlText(dialog.m_hWnd, g_ids.nButton))));
}

void DialogEvents::TextChanged(const Window& window, const std::u16string& strOld)
{
    if (window.m_nId != g_ids.nStatus || window.m_strText == strOld || !window.IsChild())
        return;
    const Window* pDialog = WindowTable::Find(window.m_hParent);
    if (IsDialogOf(pDialog, g_ids.nUpdateDialog) && pDialog->m_bShownOnce)
        Report(observe::Status(Utf8(window.m_strText)));
}

}  // namespace emu
