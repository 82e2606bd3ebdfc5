// Where the updater looks for the card and its package: the folder the registry names, settled
// once as the update dialog starts. Host tools that must tell where the device looks include
// this rather than say it again.
#pragma once

#include "app/UpdaterNames.h"
#include "platform/framework/afxwin.h"

// The registry's buffer for the folder's name, in bytes.
inline constexpr DWORD SD_FOLDER_NAME_BYTES = 1024;

// Reads the registry value that names the card folder into pBuffer (cbBuffer bytes). Non-zero
// when a name shorter than the buffer was read; it is then zero-terminated in the buffer, also
// when the value itself lacks a terminator.
inline BOOL ReadSdFolderValue(LPWSTR pBuffer, DWORD cbBuffer)
{
    if (!pBuffer || cbBuffer == 0)
        return 0;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SD_MEMORY_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return 0;
    DWORD cbRead = cbBuffer;
    LONG lResult = ::RegQueryValueExW(hKey, SD_FOLDER_VALUE, nullptr, nullptr, (LPBYTE)pBuffer, &cbRead);
    ::RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS || cbRead >= cbBuffer)
        return 0;
    // The value need not end in a zero, and may end in half a code unit: a name without its
    // own terminator ends with the last whole unit read, and the terminator must fit.
    DWORD nUnits = cbRead / sizeof(WCHAR);
    for (DWORD i = 0; i < nUnits; ++i) {
        if (pBuffer[i] == 0)
            return 1;
    }
    if (nUnits >= cbBuffer / sizeof(WCHAR))
        return 0;
    pBuffer[nUnits] = 0;
    return 1;
}

// The card folder: \ followed by the registry's name as it is, \SDMMC without one.
inline CString SettledSdFolder()
{
    WCHAR szName[SD_FOLDER_NAME_BYTES / sizeof(WCHAR)] = {};
    if (ReadSdFolderValue(szName, sizeof szName))
        return CString(_T("\\")) + szName;
    return CString(DEFAULT_SD_FOLDER);
}

// The package's path in the card folder.
inline CString PackageCandidate(const CString& strSdFolder)
{
    CString strCandidate = strSdFolder;
    strCandidate += _T("\\");
    strCandidate += PACKAGE_NAME;
    return strCandidate;
}
