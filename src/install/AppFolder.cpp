// Clears the old application tree before a package is installed, so that files the new package
// does not bring are gone before the installed files are counted.
#include "app/UpdateDlg.h"
#include "app/UpdaterNames.h"

namespace {

const DWORD ROOT_UNITS = sizeof DESTINATION_ROOT / sizeof(WCHAR);   // zero included
const WCHAR DELETE_TITLE[] = _T("File Delete");
const FILEOP_FLAGS DELETE_FLAGS = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
const int DELETE_LIST_UNITS = 512;
// The shell's list of paths ends with an empty one: two zeros behind the one path.
const int DELETE_PATH_MAX = DELETE_LIST_UNITS - 2;

// Length of the text in a buffer of nUnits code units; nUnits when no zero ends it there.
DWORD TextLength(LPCWSTR pBuffer, DWORD nUnits)
{
    DWORD nLength = 0;
    while (nLength < nUnits && pBuffer[nLength] != 0)
        ++nLength;
    return nLength;
}

}  // namespace

void CUpdateDlg::PrepareDestination(LPWSTR pBuffer, DWORD cbBuffer)
{
    if (pBuffer == NULL || cbBuffer == 0)
        return;
    // A buffer without room for the root behind its text is refused before anything is deleted.
    DWORD nUnits = cbBuffer / sizeof(WCHAR);
    DWORD nText = TextLength(pBuffer, nUnits);
    if (nText + ROOT_UNITS > nUnits)
        return;

    // A file of that name goes as well: it would stand in the way of the new folder.
    if (GetFileAttributesW(APP_FOLDER) != INVALID_FILE_ATTRIBUTES)
        ClearAppFolder(APP_FOLDER);
    lstrcpyW(pBuffer + nText, DESTINATION_ROOT);
}

void CUpdateDlg::ClearAppFolder(LPCWSTR pszPath)
{
    WCHAR szFrom[DELETE_LIST_UNITS];
    ZeroMemory(szFrom, sizeof szFrom);
    if (lstrlenW(pszPath) > DELETE_PATH_MAX)
        return;
    lstrcpyW(szFrom, pszPath);

    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = NULL;
    operation.wFunc = FO_DELETE;
    operation.pFrom = szFrom;
    operation.pTo = NULL;
    // Silent and without questions: nobody is there to answer during an update.
    operation.fFlags = DELETE_FLAGS;
    operation.hNameMappings = NULL;
    operation.lpszProgressTitle = DELETE_TITLE;
    SHFileOperationW(&operation);
}
