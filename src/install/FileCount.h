// Counts the files of a folder tree, so that the update run can tell whether every file of the
// package arrived. Host tools that must tell what the device counted include this.
#pragma once

#include "platform/winapi.h"

namespace file_count {

inline constexpr int PATH_UNITS = 500;              // search pattern and sub folder paths, zero included
inline constexpr WCHAR ALL_ENTRIES[] = _T("*.*");

// Writes pszName behind the first nFolder units of pszPath (a PATH_UNITS buffer), with a
// backslash between them unless the folder already ends with one. FALSE, writing nothing,
// when the result and its zero would not fit.
inline BOOL AppendToFolder(WCHAR* pszPath, int nFolder, LPCWSTR pszName)
{
    int nSeparator = (nFolder > 0 && pszPath[nFolder - 1] == _T('\\')) ? 0 : 1;
    int nName = lstrlenW(pszName);
    if (nFolder + nSeparator + nName + 1 > PATH_UNITS)
        return FALSE;
    if (nSeparator)
        pszPath[nFolder] = _T('\\');
    lstrcpyW(pszPath + nFolder + nSeparator, pszName);
    return TRUE;
}

// Descending into the folder itself or its parent would never end.
inline BOOL IsSelfOrParent(LPCWSTR pszName)
{
    return lstrcmpW(pszName, _T(".")) == 0 || lstrcmpW(pszName, _T("..")) == 0;
}

}  // namespace file_count

// The files of a folder tree, as the update run counts them: folders do not count, and a path
// too long for the search pattern counts 0.
inline int CountFilesBelow(LPCWSTR pszFolder)
{
    WCHAR szPath[file_count::PATH_UNITS];
    ZeroMemory(szPath, sizeof szPath);
    int nFolder = lstrlenW(pszFolder);
    if (nFolder >= file_count::PATH_UNITS)
        return 0;
    lstrcpyW(szPath, pszFolder);
    // A path too long for its pattern counts 0, which also bounds the depth of the recursion.
    if (!file_count::AppendToFolder(szPath, nFolder, file_count::ALL_ENTRIES))
        return 0;

    WIN32_FIND_DATAW entry;
    HANDLE hFind = FindFirstFileW(szPath, &entry);
    if (hFind == NULL || hFind == INVALID_HANDLE_VALUE)
        return 0;

    int nCount = 0;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++nCount;
        else if (!file_count::IsSelfOrParent(entry.cFileName)
                 && file_count::AppendToFolder(szPath, nFolder, entry.cFileName))
            nCount += CountFilesBelow(szPath);
    } while (FindNextFileW(hFind, &entry));
    FindClose(hFind);
    return nCount;
}
