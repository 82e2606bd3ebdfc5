// The program's entry: the journal's times start here, the progress bar's control class is
// registered and the dialogs are journaled, then the framework runs the application object. The device passes no command line,
// so none is read.
#include "platform/framework/afxwin.h"
#include "platform/win32/DeviceJournal.h"
#include "platform/win32/DialogJournal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    win32::JournalStart();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    win32::JournalDialogs();
    return AfxWinMain();
}
