// Opening the package, walking its records and decoding single blocks.
#include "package/PackageReader.h"

#include <zlib.h>

#include "package/BlockDecoder.h"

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

// Eight bytes as four little-endian words side by side; compilers make this one load.
unsigned long long LoadLE64(const BYTE* p)
{
    return (unsigned long long)LoadLE32(p) | ((unsigned long long)LoadLE32(p + 4) << 32);
}

// A 32-bit lane takes this many 16-bit words before it could overflow.
const DWORD GROUPS_PER_LANE_RUN = 65536;

// The sum of the 16-bit words of dwGroups groups of 8 bytes, four words a step: the even words
// add up in the two 32-bit lanes of one sum, the odd words in those of another.
DWORD SumWordsByLanes(const BYTE* p, DWORD dwGroups)
{
    const unsigned long long LANE_WORDS = 0x0000FFFF0000FFFFULL;
    unsigned long long evens = 0;
    unsigned long long odds = 0;
    for (DWORD i = 0; i < dwGroups; ++i, p += 8) {
        unsigned long long group = LoadLE64(p);
        evens += group & LANE_WORDS;
        odds += (group >> 16) & LANE_WORDS;
    }
    return (DWORD)evens + (DWORD)(evens >> 32) + (DWORD)odds + (DWORD)(odds >> 32);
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

    if (!DecodeBlock(abStored, block.dwStoredLength, block.dwCheck, pBuffer, pdwLength))
        return BLOCK_FAILED;

    DWORD dwNextBlock = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    if (!Seek(m_links.lSelf))
        return 0;
    return dwNextBlock;
}

BOOL CPackageReader::DecodeBlock(const BYTE* pStored, DWORD cbStored, DWORD dwCheck, BYTE* pBuffer,
                                 DWORD* pdwLength)
{
    if (UncompressBlock(pBuffer, pdwLength, pStored, cbStored) != Z_OK)
        return FALSE;
    return Checksum16(pBuffer, *pdwLength) == (dwCheck & 0xFFFF);
}

UINT CPackageReader::Checksum16(const BYTE* pBytes, DWORD dwCount)
{
    if (pBytes == nullptr)
        return 0;
    // The sum of the words wraps at 32 bits; the lanes' sums wrap there alike.
    DWORD dwSum = 0;
    DWORD i = 0;
    while (dwCount - i >= 8) {
        DWORD dwGroups = (dwCount - i) / 8;
        if (dwGroups > GROUPS_PER_LANE_RUN)
            dwGroups = GROUPS_PER_LANE_RUN;
        dwSum += SumWordsByLanes(pBytes + i, dwGroups);
        i += dwGroups * 8;
    }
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
