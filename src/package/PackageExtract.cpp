// Extracting every entry of the package below a destination root while the dialog's progress bar
// advances one step per full block written.
#include "package/EntryPath.h"
#include "package/PackageReader.h"

namespace {

const int ROOT_UNITS = 128;       // root buffer, terminating zero included
const int TARGET_UNITS = 128;     // root and entry path, terminating zero included
// The bits of dwAttributes that are file attributes; the rest would be taken as open flags
// (overlapped, delete on close ...) that change how the file is written.
const DWORD FILE_ATTRIBUTE_BITS = 0x0000FFFF;

}  // namespace

int CPackageReader::ExtractAll(LPCWSTR pszRoot)
{
    if (pszRoot == nullptr || m_hFile == 0)
        return 0;
    int cchRoot = lstrlenW(pszRoot);
    if (cchRoot == 0)
        return 0;
    BOOL bFinalBackslash = pszRoot[cchRoot - 1] == '\\';
    // The root with its final backslash must leave room for the terminating zero.
    if (cchRoot + (bFinalBackslash ? 0 : 1) >= ROOT_UNITS)
        return 0;
    WCHAR wszRoot[ROOT_UNITS] = {};
    memcpy(wszRoot, pszRoot, cchRoot * sizeof(WCHAR));
    if (!bFinalBackslash)
        wszRoot[cchRoot] = '\\';
    if (!CreateRootFolders(wszRoot))
        return 0;

    // A chain that fails before the creation walk ends the extraction at once, before any entry
    // is created and without touching the bar further.
    DWORD dwLimit = WalkLimit();
    if (dwLimit == 0 || !Rewind(dwLimit) || m_links.lNext == LINK_END)
        return 0;
    DWORD dwTotal = 0;
    if (NextEntry() == 0 || !SumSizes(dwLimit, &dwTotal))
        return 0;
    DWORD dwMaximum = dwTotal / BLOCK_SIZE;
    SendProgress(PBM_SETRANGE32, 0, (LPARAM)dwMaximum);

    if (!Rewind(dwLimit) || m_links.lNext == LINK_END || NextEntry() == 0)
        return 0;
    if (CWnd* pBar = ProgressBar())
        pBar->EnableWindow(TRUE);
    if (CWnd* pBar = ProgressBar())
        pBar->ShowWindow(SW_SHOW);
    SendProgress(PBM_SETSTEP, 1, 0);

    int nResult = CreateEntries(wszRoot, dwLimit);
    // Filled also after a failure, so the bar never stops part-way.
    if ((DWORD)SendProgress(PBM_GETPOS, 0, 0) < dwMaximum)
        SendProgress(PBM_SETPOS, dwMaximum, 0);
    return nResult;
}

int CPackageReader::ExtractEntry(LPCWSTR pszRoot)
{
    if (pszRoot == nullptr)
        return 0;
    // Refused before anything is created for the entry.
    if (!IsSafeEntryPath(m_entry.wszPath))
        return 0;
    int cchRoot = lstrlenW(pszRoot);
    int cchPath = lstrlenW(m_entry.wszPath);
    if (cchRoot + cchPath >= TARGET_UNITS)
        return 0;

    WCHAR wszTarget[TARGET_UNITS] = {};
    memcpy(wszTarget, pszRoot, cchRoot * sizeof(WCHAR));
    BOOL bFolder = (m_entry.dwFlags & ENTRY_FOLDER) != 0;
    for (int i = 0; i < cchPath; ++i) {
        wszTarget[cchRoot + i] = m_entry.wszPath[i];
        if (m_entry.wszPath[i] != '\\' || GetFileAttributesW(wszTarget) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (!CreateDirectoryW(wszTarget, nullptr))
            return 0;
        // Only folders that this entry creates take its attributes.
        if (bFolder)
            SetFileAttributesW(wszTarget, m_entry.dwAttributes);
    }
    if (bFolder)
        return 1;

    HANDLE hFile = CreateFileW(wszTarget, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               m_entry.dwAttributes & FILE_ATTRIBUTE_BITS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return 0;
    SetFileTime(hFile, &m_entry.ftCreation, &m_entry.ftLastAccess, &m_entry.ftLastWrite);
    int nResult = CopyBlocks(hFile);
    CloseHandle(hFile);
    return nResult;
}

// The number of records a file can hold bounds every walk, so that a chain whose links loop
// fails instead of running forever. The reader's operations position the file themselves, so
// the position is not restored.
DWORD CPackageReader::WalkLimit()
{
    DWORD dwFileSize = SetFilePointer(m_hFile, 0, nullptr, FILE_END);
    if (dwFileSize == INVALID_SET_FILE_POINTER)
        return 0;
    return dwFileSize / LINKS_SIZE + 1;
}

// Makes the header current again.
BOOL CPackageReader::Rewind(DWORD dwLimit)
{
    for (DWORD dwStep = 0; dwStep < dwLimit; ++dwStep) {
        LONG lRecord = PrevRecord();
        if (lRecord == LINK_START)
            return TRUE;
        if (lRecord == 0 || lRecord == RECORD_READ_FAILED)
            return FALSE;
    }
    return FALSE;
}

// Adds dwSize of the current entry and of every entry after it.
BOOL CPackageReader::SumSizes(DWORD dwLimit, DWORD* pdwTotal)
{
    DWORD dwTotal = 0;
    for (DWORD dwStep = 0; dwStep < dwLimit; ++dwStep) {
        dwTotal += m_entry.dwSize;
        LONG lRecord = NextEntry();
        if (lRecord == LINK_END) {
            *pdwTotal = dwTotal;
            return TRUE;
        }
        if (lRecord == 0)
            return FALSE;
    }
    return FALSE;
}

// Creates the current entry and every entry after it, in chain order; stops at the first failure.
int CPackageReader::CreateEntries(const WCHAR* pszRoot, DWORD dwLimit)
{
    for (DWORD dwStep = 0; dwStep < dwLimit; ++dwStep) {
        if (!ExtractEntry(pszRoot))
            return 0;
        LONG lRecord = NextEntry();
        if (lRecord == LINK_END)
            return 1;
        if (lRecord == 0)
            return 0;
    }
    return 0;
}

// Creates each missing folder of the root, shallowest first. In X:\dir the part X:\ is a drive,
// not a folder, so it is not tested.
BOOL CPackageReader::CreateRootFolders(const WCHAR* pszRoot)
{
    for (int i = 0; pszRoot[i] != 0; ++i) {
        if (pszRoot[i] != '\\' || (i > 0 && pszRoot[i - 1] == ':'))
            continue;
        WCHAR wszPrefix[ROOT_UNITS] = {};
        memcpy(wszPrefix, pszRoot, (i + 1) * sizeof(WCHAR));
        if (GetFileAttributesW(wszPrefix) == INVALID_FILE_ATTRIBUTES &&
            !CreateDirectoryW(wszPrefix, nullptr))
            return FALSE;
    }
    return TRUE;
}

// Writes the current entry's blocks to hFile: 1 when they decoded to exactly dwSize bytes.
int CPackageReader::CopyBlocks(HANDLE hFile)
{
    BYTE abBlock[BLOCK_SIZE];
    DWORD dwLength = BLOCK_SIZE;    // in: the capacity; out: the decoded length
    DWORD dwWritten = 0;
    LONG lBlock = (LONG)m_dwFirstBlock;
    for (;;) {
        DWORD dwNext = ReadBlock(lBlock, abBlock, &dwLength);
        if (dwNext == 0 || dwNext == BLOCK_FAILED)
            return 0;
        // More bytes than the entry declares are refused before they are written, so that the
        // written total can neither pass dwSize nor wrap around to it.
        if (dwLength > m_entry.dwSize - dwWritten)
            return 0;
        DWORD cbDone = 0;
        if (!WriteFile(hFile, abBlock, dwLength, &cbDone, nullptr) || cbDone != dwLength)
            return 0;
        dwWritten += dwLength;
        if (dwLength != BLOCK_SIZE)
            return dwWritten == m_entry.dwSize;
        SendProgress(PBM_STEPIT, 0, 0);
        lBlock = (LONG)dwNext;
    }
}

// The dialog's progress bar; without a dialog or a bar the progress is not shown.
CWnd* CPackageReader::ProgressBar() const
{
    if (m_pUpdateDlg == nullptr)
        return nullptr;
    CWnd* pBar = m_pUpdateDlg->GetDlgItem(IDC_PROGRESS_BAR);
    if (pBar == nullptr || pBar->m_hWnd == nullptr)
        return nullptr;
    return pBar;
}

LRESULT CPackageReader::SendProgress(UINT nMessage, WPARAM wParam, LPARAM lParam) const
{
    CWnd* pBar = ProgressBar();
    if (pBar == nullptr)
        return 0;
    return SendMessageW(pBar->m_hWnd, nMessage, wParam, lParam);
}
