// The program's entry: the progress bar's control class is registered, then the framework runs
// the application object. The device passes no command line, so none is read.
#include "platform/framework/afxwin.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return AfxWinMain();
}
