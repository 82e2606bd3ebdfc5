// What the device reports of the application's two dialogs: the update dialog's status line and
// the result dialog, to the journal and to the display's plain lines. Which dialogs and
// controls those are is the application's, handed over by its runner.
#pragma once

#include "platform/emulator/windows/WindowTable.h"

namespace emu {

class DialogEvents {
public:
    // A dialog is shown for the first time.
    static void DialogShown(const Window& dialog);
    // A window's text has just changed from strOld.
    static void TextChanged(const Window& window, const std::u16string& strOld);
};

}  // namespace emu
