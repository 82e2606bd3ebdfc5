#include <string>

#include "platform/win32/DeviceCalls.h"
#include "platform/win32/DeviceJournal.h"

// A restart ends everything the program was doing, with nothing left to clean up: the process
// ends at once, as it would with the device.
BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID, DWORD, LPVOID, DWORD, LPDWORD)
{
    if (dwIoControlCode != IOCTL_HAL_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    win32::JournalWrite(observe::Restart());
    ExitProcess(0);
}

// Export names are ASCII; a name with any other code unit names no export.
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName)
{
    if (IS_INTRESOURCE(lpProcName))
        return GetProcAddress(hModule, (LPCSTR)lpProcName);
    std::string name;
    for (LPCWSTR pch = lpProcName; *pch; ++pch) {
        if (*pch > 0x7F) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        name += (char)*pch;
    }
    return GetProcAddress(hModule, name.c_str());
}
