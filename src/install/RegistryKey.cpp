#include "install/RegistryKey.h"

CRegistryKey::CRegistryKey(HKEY hRoot, LPCWSTR pszSubKey)
    : m_hKey(NULL)
{
    OpenKey(hRoot, pszSubKey, KEY_READ);
}

CRegistryKey::~CRegistryKey()
{
    if (m_hKey != NULL)
        RegCloseKey(m_hKey);
}

BOOL CRegistryKey::OpenKey(HKEY hRoot, LPCWSTR pszSubKey, REGSAM samDesired)
{
    if (RegOpenKeyExW(hRoot, pszSubKey, 0, samDesired, &m_hKey) == ERROR_SUCCESS)
        return TRUE;
    // Whatever a failed open left in the handle is not ours to close.
    m_hKey = NULL;
    return FALSE;
}

BOOL CRegistryKey::DeleteSubKey(LPCWSTR pszName)
{
    if (m_hKey == NULL)
        return FALSE;
    return RegDeleteKeyW(m_hKey, pszName) == ERROR_SUCCESS;
}
