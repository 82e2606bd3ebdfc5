#include "platform/win32/DeviceCalls.h"

namespace {

// What deleting a key's values and sub keys takes, asked of the key itself: the caller's handle
// may be open for reading only, as the device allows.
const REGSAM TREE_ACCESS = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;

}  // namespace

// An empty or missing name asks desktop Windows' own question (delete the open key itself), not
// that of a tree below it.
LONG WINAPI DeviceRegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey || lpSubKey[0] == 0)
        return RegDeleteKeyW(hKey, lpSubKey);
    HKEY hSubKey = NULL;
    LONG lResult = RegOpenKeyExW(hKey, lpSubKey, 0, TREE_ACCESS, &hSubKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    lResult = RegDeleteTreeW(hSubKey, nullptr);
    RegCloseKey(hSubKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // The rights of the caller's handle do not matter to the last step.
    return RegDeleteKeyW(hKey, lpSubKey);
}
