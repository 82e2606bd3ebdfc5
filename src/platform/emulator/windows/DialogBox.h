// Dialogs made from templates, modal and modeless.
#pragma once

#include "platform/winapi.h"

namespace emu {

// The extra data of a dialog, as slots of m_alExtra.
constexpr int MSGRESULT_SLOT = DWLP_MSGRESULT / sizeof(LONG_PTR);
constexpr int DLGPROC_SLOT = DWLP_DLGPROC / sizeof(LONG_PTR);

// A dialog window has just become visible.
void DialogBecameVisible(HWND hDlg);

}  // namespace emu
