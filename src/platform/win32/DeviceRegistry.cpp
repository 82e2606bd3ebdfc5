#include "platform/win32/DeviceCalls.h"

// An empty or missing name asks desktop Windows' own question (delete the open key itself), not
// that of a tree below it.
LONG WINAPI DeviceRegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey || lpSubKey[0] == 0)
        return RegDeleteKeyW(hKey, lpSubKey);
    return RegDeleteTreeW(hKey, lpSubKey);
}
