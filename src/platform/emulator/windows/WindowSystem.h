// The host's side of the emulated window system: what programs and tests set up around the
// Win32 window, message, timer and dialog calls of platform/winapi.h.
//
// Everything runs on the one thread that calls these functions, as on the device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/winapi.h"
#include "platform/ResourceTypes.h"
#include "platform/observe/DialogIds.h"

namespace emu {

// ---- Resources ---------------------------------------------------------------------------

// The program's resources (dialog templates, icon groups) for DialogBoxParamW and LoadIconW.
// The table must outlive its use; nullptr: no resources.
void UseResources(const ResourceTable* pTable);

// The application's dialogs that the journal and the display's plain lines report: the update
// dialog's status line when the dialog is first shown and each time it changes, the result
// dialog's message and button when it is shown. None are reported until this is called.
void WatchDialogs(const observe::DialogIds& ids);

// ---- Windows -----------------------------------------------------------------------------

// A top-level window of another application on the device, found by FindWindowW. A WM_CLOSE
// posted (or sent) to it journals close-request {title} and closes it at once, since the
// other application handles its messages on its own thread: from then on FindWindowW no
// longer finds it. Returns its handle.
HWND AddCompanionWindow(const std::u16string& title);

// Creates a modeless dialog from a template: its window and controls as DialogBoxParamW does,
// WM_INITDIALOG (lParam = param) through proc, then shown when the template has WS_VISIBLE.
// No modal loop runs; the caller destroys it with DestroyDialogWindow (WM_DESTROY first).
// NULL when tmpl is null or names a control class the device does not have.
HWND CreateDialogWindow(const DialogTemplate* tmpl, HWND parent, DLGPROC proc, LPARAM param);
void DestroyDialogWindow(HWND hDlg);

// Called with every message that SendMessageW delivers, before the window procedure gets it.
// nullptr removes the spy.
void SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy);

// A fresh window system, for tests: forgets every window without a message (their procedures
// may be gone), every timer, posted message, queued input and auto-answer, the deadline and
// the spy. The resources and the display output stay as they are.
void ResetWindowSystem();

// ---- Input -------------------------------------------------------------------------------

// The dialog that keys go to: the most recently shown dialog that is visible and enabled;
// NULL when there is none.
HWND TopmostDialog();

// Queues a key for the topmost dialog: VK_RETURN presses its default button (IDOK when none
// is marked), VK_ESCAPE sends IDCANCEL. A modal loop takes queued input after the posted
// messages and before timer ticks; it goes to the dialog that is topmost then.
void PushKey(int vk);

// Queues a click on a push button: WM_COMMAND(id, BN_CLICKED) to its dialog, unless the
// button or its dialog is disabled.
void PressButton(HWND hButton);

// Queues a press of the dialog's caption close control, which Windows dialogs take as
// IDCANCEL. False (nothing queued) when the dialog has no close control (no system menu).
bool PressClose(HWND hDlg);

// Each time a dialog of template nTemplateId is shown, the key vk is queued for it, so the
// dialog is answered as soon as it appears. vk 0 removes the answer.
void SetAutoAnswer(int nTemplateId, int vk);

// Standard input is read for keys by the modal loop on the real clock only (tests, on the
// virtual clock, push their keys): Enter (\r, \n or \r\n) and a lone Escape byte; end of
// input stops the reading. A terminal is read without echo while a modal loop runs. On the real
// clock a loop with nothing left to wait for waits for a key, as the device would.

// ---- Ending the loops --------------------------------------------------------------------

// When the device clock reaches dMs, every running modal loop ends (its DialogBoxParamW
// destroys the dialog and returns -1), and so does any modal loop started later. 0: none.
void SetDeadline(uint64_t dMs);
// Whether the deadline has been reached; the first call that finds it so runs the handler.
// Every operating-system call that can come in a long run without the loop calls it first
// (SendMessageW, Sleep, the file and registry calls), so the deadline is met at the next one.
bool DeadlineReached();
// Runs once, the moment the deadline is noticed (in a modal loop, in a Sleep that it cuts
// short, or at the next operating-system call), before any loop ends: a program that gives up
// there ends before the code after the loops can act on the device. nullptr: none;
// ResetWindowSystem removes it.
void SetDeadlineHandler(std::function<void()> handler);

// On the virtual clock a modal loop with no message, key or timer left and no deadline would
// wait for ever; it ends as at a deadline instead (and so does every loop after it, until the
// next ResetWindowSystem), and this tells so.
bool LoopStalled();

// ---- Display -----------------------------------------------------------------------------

// Where the display goes. By default: drawn on standard output when it is a terminal that can
// draw, otherwise each new status text and each result printed on a line of its own: to
// standard output when it is a terminal, to standard error when it is not (it is then the
// caller's, the journal's for instance). A terminal is drawn at once on UpdateWindow and on each progress-bar message, and
// otherwise when a loop is idle; it is given back as it was when the last dialog goes, at
// exit and on SIGINT or SIGTERM. SetDisplayOutput(file) prints those lines to file instead,
// never drawing; nullptr silences the display.
void SetDisplayOutput(FILE* pFile);

// The dialog as the terminal draws it: one line per character row, one cell per 4 x 8 dialog
// units, framed when it has a border, its caption bar above its client area. Empty for a
// window that is not a dialog.
std::vector<std::string> RenderDialog(HWND hDlg);

}  // namespace emu
