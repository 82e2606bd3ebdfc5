// Journals the updater's dialogs as the window manager sees them: the update dialog's status
// line when the dialog is shown and each time its text changes, and the result dialog's message
// and button texts when it is shown.
#pragma once

namespace win32 {

// Watches the calling thread's windows from now on, for the dialogs the runner names.
void JournalDialogs();

}  // namespace win32
