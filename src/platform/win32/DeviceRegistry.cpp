#include <string>

#include "platform/win32/DeviceCalls.h"
#include "platform/win32/DeviceJournal.h"

namespace {

// What deleting a key's values and sub keys takes, asked of the key itself: the caller's handle
// may be open for reading only, as the device allows.
const REGSAM TREE_ACCESS = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;

// An empty or missing name asks desktop Windows' own question (delete the open key itself), not
// that of a tree below it.
LONG DeleteKeyTree(HKEY hKey, LPCWSTR lpSubKey)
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

struct RootName {
    HKEY hKey;
    LPCWSTR pszName;        // as the journal names it
    LPCWSTR pszKernelName;  // how the kernel names the key, upper-cased; nullptr: none
};

const RootName ROOTS[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", nullptr},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"\\REGISTRY\\USER\\"},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"\\REGISTRY\\MACHINE"},
    {HKEY_USERS, L"HKEY_USERS", nullptr},
};

// The kernel's name of an open key, e.g. \REGISTRY\USER\S-1-5-21-...\OEM; empty when unknown.
std::wstring KernelName(HKEY hKey)
{
    typedef LONG(WINAPI * QueryKey)(HANDLE, int, PVOID, ULONG, PULONG);
    const int KEY_NAME_INFORMATION = 3;
    QueryKey pfnQuery = (QueryKey)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey");
    ULONG buffer[1024] = {};
    ULONG cbResult = 0;
    if (!pfnQuery || pfnQuery(hKey, KEY_NAME_INFORMATION, buffer, sizeof buffer - sizeof(WCHAR), &cbResult) != 0)
        return {};
    return std::wstring((const WCHAR*)(buffer + 1), buffer[0] / sizeof(WCHAR));
}

// The root's name for the kernel's name: the current user's own key stands for its first part.
std::wstring JournalRootPath(const std::wstring& kernelName)
{
    std::wstring upper = kernelName;
    CharUpperBuffW(&upper[0], (DWORD)upper.size());
    for (const RootName& root : ROOTS) {
        if (!root.pszKernelName || upper.compare(0, lstrlenW(root.pszKernelName), root.pszKernelName) != 0)
            continue;
        size_t nRest = lstrlenW(root.pszKernelName);
        if (root.hKey == HKEY_CURRENT_USER)
            nRest = upper.find(L'\\', nRest) == std::wstring::npos ? upper.size() : upper.find(L'\\', nRest);
        return root.pszName + kernelName.substr(nRest);
    }
    return kernelName;
}

// The key's full path as the journal names it, e.g. HKEY_CURRENT_USER\OEM\ShellEx.
std::wstring KeyPath(HKEY hKey, LPCWSTR lpSubKey)
{
    std::wstring path;
    for (const RootName& root : ROOTS) {
        if (root.hKey == hKey)
            path = root.pszName;
    }
    if (path.empty())
        path = JournalRootPath(KernelName(hKey));
    if (lpSubKey && lpSubKey[0])
        path += std::wstring(L"\\") + lpSubKey;
    return path;
}

}  // namespace

LONG WINAPI DeviceRegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    LONG lResult = DeleteKeyTree(hKey, lpSubKey);
    win32::JournalWrite(observe::RegistryDelete(win32::Utf8(KeyPath(hKey, lpSubKey)), lResult == ERROR_SUCCESS));
    return lResult;
}
