// What the device reports of its own two dialogs: the update dialog's status line and the result
// dialog, to the journal and to the display's plain lines.
#pragma once

#include "platform/emulator/windows/WindowTable.h"

namespace emu {

// The device's dialogs and the controls that are watched.
constexpr int UPDATE_DIALOG_TEMPLATE = 102;
constexpr int UPDATE_STATUS_CONTROL = 1035;
constexpr int RESULT_DIALOG_TEMPLATE = 133;
constexpr int RESULT_MESSAGE_CONTROL = 1040;
constexpr int RESULT_BUTTON_CONTROL = IDOK;

class DialogEvents {
public:
    // A dialog is shown for the first time.
    static void DialogShown(const Window& dialog);
    // A window's text has just changed from strOld.
    static void TextChanged(const Window& window, const std::u16string& strOld);
};

}  // namespace emu
