// One open registry key, closed when the wrapper goes out of scope.
#pragma once

#include "platform/winapi.h"

class CRegistryKey {
public:
    // Opens pszSubKey below hRoot for reading; an empty sub key stands for hRoot itself.
    CRegistryKey(HKEY hRoot, LPCWSTR pszSubKey);
    virtual ~CRegistryKey();

    // Non-zero when the key was opened into m_hKey.
    BOOL OpenKey(HKEY hRoot, LPCWSTR pszSubKey, REGSAM samDesired);
    // Non-zero when the sub key pszName was deleted; 0 without a call when no key is open.
    BOOL DeleteSubKey(LPCWSTR pszName);

    HKEY m_hKey;

private:
    // One owner per handle, so that it is closed once.
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
};
