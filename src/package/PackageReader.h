// The one reader of an update package: opens it, tests the magic and reads the header, walks
// the chain of records both ways, decodes and verifies single blocks, and extracts every entry
// below a destination root while it drives the dialog's progress bar.
#pragma once

#include "package/PackageFormat.h"
#include "platform/framework/afxwin.h"
#include "res/resource.h"

const LONG RECORD_READ_FAILED = -1;   // PrevRecord: the record could not be read
const int IDC_PROGRESS_BAR = IDC_PROGRESS;   // the update dialog's progress bar

class CPackageReader {
public:
    // pUpdateDlg: the dialog whose child control IDC_PROGRESS_BAR is the progress bar; not owned.
    explicit CPackageReader(CDialog* pUpdateDlg);
    virtual ~CPackageReader();

    int Open(LPCWSTR pszPath);
    int ReadHeader(HANDLE hFile);
    LONG NextEntry();
    LONG PrevRecord();
    DWORD ReadBlock(LONG lOffset, BYTE* pBuffer, DWORD* pdwLength);
    static UINT Checksum16(const BYTE* pBytes, DWORD dwCount);
    // ReadBlock's verdict on a block's stored bytes: decoded into pBuffer (capacity *pdwLength)
    // and checked against the low half of dwCheck. *pdwLength changes only when it decoded.
    static BOOL DecodeBlock(const BYTE* pStored, DWORD cbStored, DWORD dwCheck, BYTE* pBuffer,
                            DWORD* pdwLength);
    void Close();

    int ExtractAll(LPCWSTR pszRoot);
    int ExtractEntry(LPCWSTR pszRoot);

    BYTE m_abMagic[4];
    PackageHeader m_header;
    PackageEntry m_entry;
    DWORD m_dwFirstBlock;
    HANDLE m_hFile;
    RecordLinks m_links;
    CDialog* m_pUpdateDlg;

private:
    BOOL Seek(LONG lOffset);
    BOOL ReadExact(BYTE* pBytes, DWORD cbCount);
    BOOL ReadLinks();
    BOOL ReadHeaderBody();
    BOOL ReadEntryBody();

    DWORD WalkLimit();
    BOOL Rewind(DWORD dwLimit);
    BOOL SumSizes(DWORD dwLimit, DWORD* pdwTotal);
    int CreateEntries(const WCHAR* pszRoot, DWORD dwLimit);
    static BOOL CreateRootFolders(const WCHAR* pszRoot);
    int CopyBlocks(HANDLE hFile);
    CWnd* ProgressBar() const;
    LRESULT SendProgress(UINT nMessage, WPARAM wParam, LPARAM lParam) const;
};
