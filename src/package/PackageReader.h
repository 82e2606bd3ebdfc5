// The one reader of an update package: opens it, tests the magic and reads the header, walks
// the chain of records both ways, decodes and verifies single blocks, and extracts every entry
// below a destination root while it drives the dialog's progress bar.
#pragma once

#include "package/PackageFormat.h"
#include "platform/framework/afxwin.h"

class CPackageReader {
public:
    // pUpdateDlg: the dialog whose child control 1025 is the progress bar; not owned.
    explicit CPackageReader(CDialog* pUpdateDlg);
    virtual ~CPackageReader();

    int Open(LPCWSTR pszPath);
    int ReadHeader(HANDLE hFile);
    LONG NextEntry();
    LONG PrevRecord();
    DWORD ReadBlock(LONG lOffset, BYTE* pBuffer, DWORD* pdwLength);
    static UINT Checksum16(const BYTE* pBytes, DWORD dwCount);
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
};
