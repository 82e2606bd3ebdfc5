// File calls with the device's path rule: a path without a leading backslash starts at the root.
#include <string>

#include "platform/win32/DeviceCalls.h"
#include "platform/win32/DeviceJournal.h"

namespace {

bool IsSeparator(WCHAR ch)
{
    return ch == L'\\' || ch == L'/';
}

std::wstring Text(LPCWSTR pszText)
{
    return pszText ? pszText : L"";
}

bool NamesDrive(LPCWSTR pszPath)
{
    return pszPath[0] != 0 && pszPath[1] == L':';
}

std::wstring g_strRoot;      // empty: the drive's root

// Below a root of the caller's the path is joined to it with backslashes alone, as a \\?\ path
// must be, and a run of them is one, as the device and a plain path take it: a \\?\ path would
// name an empty name between them.
std::wstring BelowRoot(LPCWSTR pszPath)
{
    std::wstring path = g_strRoot + L'\\';
    for (; *pszPath; ++pszPath) {
        if (!IsSeparator(*pszPath))
            path += *pszPath;
        else if (path.back() != L'\\')
            path += L'\\';
    }
    return path;
}

// The path as the desktop must be given it; nullptr stays nullptr, so the real call answers it.
class DevicePath {
public:
    explicit DevicePath(LPCWSTR pszPath)
    {
        if (!pszPath || NamesDrive(pszPath) || (g_strRoot.empty() && IsSeparator(pszPath[0])))
            m_pszPath = pszPath;
        else {
            m_strRooted = g_strRoot.empty() ? std::wstring(L"\\") + pszPath : BelowRoot(pszPath);
            m_pszPath = m_strRooted.c_str();
        }
    }
    operator LPCWSTR() const { return m_pszPath; }

private:
    std::wstring m_strRooted;
    LPCWSTR m_pszPath;
};

}  // namespace

void SetDeviceRoot(LPCWSTR pszRoot)
{
    g_strRoot = pszRoot ? pszRoot : L"";
}

HANDLE WINAPI DeviceCreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                HANDLE hTemplateFile)
{
    return CreateFileW(DevicePath(lpFileName), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

DWORD WINAPI DeviceGetFileAttributesW(LPCWSTR lpFileName)
{
    return GetFileAttributesW(DevicePath(lpFileName));
}

BOOL WINAPI DeviceSetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    return SetFileAttributesW(DevicePath(lpFileName), dwFileAttributes);
}

BOOL WINAPI DeviceCreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    return CreateDirectoryW(DevicePath(lpPathName), lpSecurityAttributes);
}

BOOL WINAPI DeviceCopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    BOOL bCopied = CopyFileW(DevicePath(lpExistingFileName), DevicePath(lpNewFileName), bFailIfExists);
    win32::JournalWrite(observe::Copy(win32::Utf8(Text(lpExistingFileName)), win32::Utf8(Text(lpNewFileName)),
                                      bCopied != FALSE));
    return bCopied;
}

// ---- Folder enumeration ------------------------------------------------------------------

namespace {

bool IsSelfOrParent(const WIN32_FIND_DATAW& entry)
{
    return lstrcmpW(entry.cFileName, L".") == 0 || lstrcmpW(entry.cFileName, L"..") == 0;
}

// Moves on past "." and "..": FALSE with ERROR_NO_MORE_FILES when nothing else follows.
BOOL SkipSelfAndParent(HANDLE hFind, LPWIN32_FIND_DATAW lpFindFileData)
{
    while (IsSelfOrParent(*lpFindFileData)) {
        if (!FindNextFileW(hFind, lpFindFileData))
            return FALSE;
    }
    return TRUE;
}

}  // namespace

HANDLE WINAPI DeviceFindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    HANDLE hFind = FindFirstFileW(DevicePath(lpFileName), lpFindFileData);
    if (hFind == INVALID_HANDLE_VALUE)
        return hFind;
    if (SkipSelfAndParent(hFind, lpFindFileData))
        return hFind;
    FindClose(hFind);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI DeviceFindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (!FindNextFileW(hFindFile, lpFindFileData))
        return FALSE;
    return SkipSelfAndParent(hFindFile, lpFindFileData);
}
