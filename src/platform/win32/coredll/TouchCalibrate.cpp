// Stands in for the device's core library beside the program, so that the system's own road to
// the touch calibration (LoadLibraryW, GetProcAddressW, the call, FreeLibrary) is what runs.
// A desktop has no touch screen to calibrate.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI TouchCalibrate()
{
    return TRUE;
}
