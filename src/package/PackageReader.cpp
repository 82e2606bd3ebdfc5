// Opening the package, walking its records and decoding single blocks.
#include "package/PackageReader.h"

#include <zlib.h>

namespace {

const DWORD HEADER_COUNT_SIZE = 8;    // dwFileCount, dwReserved1
const DWORD ENTRY_PATH_SIZE = PATH_UNITS * 2;
const DWORD ENTRY_TIMES_SIZE = 28;    // dwAttributes and the three times
const DWORD ENTRY_TAIL_SIZE = 12;     // dwSize, dwReserved, dwFlags

// A time is stored high word first, the opposite of its order in memory.
FILETIME LoadStoredTime(const BYTE* p)
{
    FILETIME ft;
    ft.dwHighDateTime = LoadLE32(p);
    ft.dwLowDateTime = LoadLE32(p + 4);
    return ft;
}

}  // namespace

CPackageReader::CPackageReader(CDialog* pUpdateDlg)
    : m_hFile(0), m_pUpdateDlg(pUpdateDlg)
{
}

// The file belongs to whoever opened it: its owner calls Close.
CPackageReader::~CPackageReader()
{
}

int CPackageReader::Open(LPCWSTR pszPath)
{
    if (pszPath == nullptr)
        return 0;
    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    // An invalid handle is passed on as it is: it fails at the first seek.
    return ReadHeader(hFile);
}

int CPackageReader::ReadHeader(HANDLE hFile)
{
    if (hFile == 0)
        return 0;
    // The handle is kept before anything is tested, so that Close releases it on every way out.
    m_hFile = hFile;
    if (!Seek(0))
        return 0;

    BYTE abMagic[sizeof PACKAGE_MAGIC];
    if (!ReadExact(abMagic, sizeof abMagic))
        return 0;
    for (DWORD i = 0; i < sizeof abMagic; ++i) {
        if (abMagic[i] != PACKAGE_MAGIC[i])
            return 0;
    }
    memcpy(m_abMagic, abMagic, sizeof abMagic);

    if (!ReadLinks() || !ReadHeaderBody())
        return 0;
    return 1;
}

LONG CPackageReader::NextEntry()
{
    if (m_links.lNext == LINK_END)
        return LINK_END;
    if (!Seek(m_links.lNext))
        return 0;
    if (!ReadLinks() || !ReadEntryBody())
        return 0;
    if (!Seek(m_links.lSelf))
        return 0;
    return m_links.lSelf;
}

LONG CPackageReader::PrevRecord()
{
    if (m_links.lPrev == LINK_START)
        return LINK_START;
    // Where a record is reached from decides what it is: through 4 it is the header.
    BOOL bHeader = m_links.lPrev == HEADER_OFFSET;
    if (!Seek(m_links.lPrev))
        return 0;
    if (!ReadLinks())
        return RECORD_READ_FAILED;
    if (!(bHeader ? ReadHeaderBody() : ReadEntryBody()))
        return RECORD_READ_FAILED;
    if (!Seek(m_links.lSelf))
        return 0;
    return m_links.lSelf;
}

DWORD CPackageReader::ReadBlock(LONG lOffset, BYTE* pBuffer, DWORD* pdwLength)
{
    if (pBuffer == nullptr || pdwLength == nullptr)
        return 0;
    DWORD dwCapacity = *pdwLength;
    if (dwCapacity < BLOCK_SIZE || lOffset < 0)
        return BLOCK_FAILED;
    if (!Seek(lOffset))
        return 0;

    BYTE abHeader[BLOCK_HEADER_SIZE];
    if (!ReadExact(abHeader, sizeof abHeader))
        return BLOCK_FAILED;
    BlockHeader block;
    block.dwStoredLength = LoadLE32(abHeader);
    block.dwCheck = LoadLE32(abHeader + 4);
    // Refused before the read, so that no length can reach past the buffer.
    if (block.dwStoredLength > MAX_STORED_LENGTH)
        return BLOCK_FAILED;
    BYTE abStored[MAX_STORED_LENGTH];
    if (!ReadExact(abStored, block.dwStoredLength))
        return BLOCK_FAILED;

    // The caller's length changes only when the block decoded.
    uLongf cbDecoded = dwCapacity;
    if (uncompress(pBuffer, &cbDecoded, abStored, block.dwStoredLength) != Z_OK)
        return BLOCK_FAILED;
    *pdwLength = (DWORD)cbDecoded;
    if (Checksum16(pBuffer, *pdwLength) != (block.dwCheck & 0xFFFF))
        return BLOCK_FAILED;

    DWORD dwNextBlock = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    if (!Seek(m_links.lSelf))
        return 0;
    return dwNextBlock;
}

UINT CPackageReader::Checksum16(const BYTE* pBytes, DWORD dwCount)
{
    if (pBytes == nullptr)
        return 0;
    DWORD dwSum = 0;
    DWORD i = 0;
    for (; i + 1 < dwCount; i += 2)
        dwSum += (DWORD)pBytes[i] | ((DWORD)pBytes[i + 1] << 8);
    if (i < dwCount)
        dwSum += pBytes[i];
    dwSum = (dwSum & 0xFFFF) + (dwSum >> 16);
    dwSum += dwSum >> 16;
    return ~dwSum & 0xFFFF;
}

void CPackageReader::Close()
{
    if (m_hFile == 0)
        return;
    CloseHandle(m_hFile);
    m_hFile = 0;
}

BOOL CPackageReader::Seek(LONG lOffset)
{
    return SetFilePointer(m_hFile, lOffset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

BOOL CPackageReader::ReadExact(BYTE* pBytes, DWORD cbCount)
{
    DWORD cbRead = 0;
    return ReadFile(m_hFile, pBytes, cbCount, &cbRead, nullptr) && cbRead == cbCount;
}

BOOL CPackageReader::ReadLinks()
{
    BYTE ab[LINKS_SIZE];
    if (!ReadExact(ab, sizeof ab))
        return FALSE;
    m_links.lPrev = (LONG)LoadLE32(ab);
    m_links.lSelf = (LONG)LoadLE32(ab + 4);
    m_links.lNext = (LONG)LoadLE32(ab + 8);
    return TRUE;
}

BOOL CPackageReader::ReadHeaderBody()
{
    BYTE abCount[HEADER_COUNT_SIZE];
    if (!ReadExact(abCount, sizeof abCount))
        return FALSE;
    m_header.dwFileCount = LoadLE32(abCount);
    memcpy(m_header.dwReserved1, abCount + 4, sizeof m_header.dwReserved1);

    BYTE abReserved2[sizeof m_header.abReserved2];
    if (!ReadExact(abReserved2, sizeof abReserved2))
        return FALSE;
    memcpy(m_header.abReserved2, abReserved2, sizeof abReserved2);

    BYTE abReserved3[sizeof m_header.abReserved3];
    if (!ReadExact(abReserved3, sizeof abReserved3))
        return FALSE;
    memcpy(m_header.abReserved3, abReserved3, sizeof abReserved3);
    return TRUE;
}

BOOL CPackageReader::ReadEntryBody()
{
    BYTE abPath[ENTRY_PATH_SIZE];
    if (!ReadExact(abPath, sizeof abPath))
        return FALSE;
    for (DWORD i = 0; i < PATH_UNITS; ++i)
        m_entry.wszPath[i] = (WCHAR)(abPath[2 * i] | (abPath[2 * i + 1] << 8));

    BYTE abTimes[ENTRY_TIMES_SIZE];
    if (!ReadExact(abTimes, sizeof abTimes))
        return FALSE;
    m_entry.dwAttributes = LoadLE32(abTimes);
    m_entry.ftCreation = LoadStoredTime(abTimes + 4);
    m_entry.ftLastAccess = LoadStoredTime(abTimes + 12);
    m_entry.ftLastWrite = LoadStoredTime(abTimes + 20);

    BYTE abTail[ENTRY_TAIL_SIZE];
    if (!ReadExact(abTail, sizeof abTail))
        return FALSE;
    m_entry.dwSize = LoadLE32(abTail);
    memcpy(m_entry.dwReserved, abTail + 4, sizeof m_entry.dwReserved);
    m_entry.dwFlags = LoadLE32(abTail + 8);

    // The blocks follow the record directly.
    m_dwFirstBlock = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    return TRUE;
}
