// The predefined control classes a dialog template can name.
#pragma once

#include "platform/emulator/windows/WindowTable.h"

namespace emu {

// The window procedure of a control class, matched without regard to case; nullptr for a class
// the device does not have.
WNDPROC ControlProcedure(const std::u16string& strClass);

bool IsButton(const Window& window);
bool IsProgressBar(const Window& window);

// A progress-bar message applied to a bar's state: true, with the message's result, for the
// messages of the progress bar; false for any other.
bool ApplyProgressMessage(ProgressState& state, UINT nMsg, WPARAM wParam, LPARAM lParam,
                          LRESULT* plResult);

}  // namespace emu
