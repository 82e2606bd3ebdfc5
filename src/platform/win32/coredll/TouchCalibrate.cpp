// Stands in for the device's core library beside the program, so that the system's own road to
// the touch calibration (LoadLibraryW, GetProcAddressW, the call, FreeLibrary) is what runs.
// A desktop has no touch screen to calibrate; the call is journaled as the device sees it.
#include "platform/win32/DeviceJournal.h"

extern "C" __declspec(dllexport) BOOL WINAPI TouchCalibrate()
{
    win32::JournalWrite(observe::Calibrate());
    return TRUE;
}
