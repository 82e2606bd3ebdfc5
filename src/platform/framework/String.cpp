#include "platform/framework/afxwin.h"

// One buffer, shared by every copy until one of them changes it. The text may hold zero code
// units of its own: its length is kept, not searched for.
struct CString::Data {
    int nRefs;
    int nLength;
    int nCapacity;      // code units, the terminator not counted
    WCHAR* pch;

    static Data* New(int nCapacity)
    {
        Data* pData = new Data;
        pData->nRefs = 1;
        pData->nLength = 0;
        pData->nCapacity = nCapacity;
        pData->pch = new WCHAR[nCapacity + 1];
        pData->pch[0] = 0;
        return pData;
    }

    void Delete()
    {
        delete[] pch;
        delete this;
    }
};

namespace {

const WCHAR g_chNil = 0;

int SafeLength(LPCWSTR psz)
{
    return psz ? lstrlenW(psz) : 0;
}

}  // namespace

CString::CString() : m_pData(nullptr)
{
}

CString::CString(LPCWSTR psz) : m_pData(nullptr)
{
    Append(psz, SafeLength(psz));
}

CString::CString(LPCWSTR pch, int nLength) : m_pData(nullptr)
{
    Append(pch, nLength);
}

CString::CString(const CString& other) : m_pData(other.m_pData)
{
    if (m_pData)
        ++m_pData->nRefs;
}

CString::~CString()
{
    Release();
}

void CString::Release()
{
    if (m_pData && --m_pData->nRefs == 0)
        m_pData->Delete();
    m_pData = nullptr;
}

void CString::MakeUnique(int nMinCapacity)
{
    if (m_pData && m_pData->nRefs == 1 && m_pData->nCapacity >= nMinCapacity)
        return;
    int nLength = GetLength();
    int nCapacity = nMinCapacity;
    // Appending one piece after another doubles the room, so a long build copies little.
    if (m_pData && nCapacity < 2 * m_pData->nCapacity)
        nCapacity = 2 * m_pData->nCapacity;
    Data* pData = Data::New(nCapacity);
    if (nLength > 0)
        memcpy(pData->pch, m_pData->pch, nLength * sizeof(WCHAR));
    pData->pch[nLength] = 0;
    pData->nLength = nLength;
    Release();
    m_pData = pData;
}

CString& CString::operator=(const CString& other)
{
    if (other.m_pData)
        ++other.m_pData->nRefs;
    Release();
    m_pData = other.m_pData;
    return *this;
}

CString& CString::operator=(LPCWSTR psz)
{
    // psz may point into this string's own buffer, so the new text is built before the old
    // one is let go.
    *this = CString(psz);
    return *this;
}

CString& CString::operator+=(const CString& other)
{
    Append(other, other.GetLength());
    return *this;
}

CString& CString::operator+=(LPCWSTR psz)
{
    Append(psz, SafeLength(psz));
    return *this;
}

CString& CString::operator+=(WCHAR ch)
{
    Append(&ch, 1);
    return *this;
}

void CString::Append(LPCWSTR pch, int nLength)
{
    if (!pch || nLength <= 0)
        return;
    int nOldLength = GetLength();
    int nNewLength = nOldLength + nLength;
    if (m_pData && m_pData->nRefs == 1 && m_pData->nCapacity >= nNewLength) {
        memmove(m_pData->pch + nOldLength, pch, nLength * sizeof(WCHAR));
    } else {
        // A new buffer: pch stays valid until the old one is released, even when it points
        // into it.
        Data* pData = Data::New(nNewLength > 2 * nOldLength ? nNewLength : 2 * nOldLength);
        if (nOldLength > 0)
            memcpy(pData->pch, m_pData->pch, nOldLength * sizeof(WCHAR));
        memcpy(pData->pch + nOldLength, pch, nLength * sizeof(WCHAR));
        Release();
        m_pData = pData;
    }
    m_pData->nLength = nNewLength;
    m_pData->pch[nNewLength] = 0;
}

int CString::GetLength() const
{
    return m_pData ? m_pData->nLength : 0;
}

BOOL CString::IsEmpty() const
{
    return GetLength() == 0;
}

void CString::Empty()
{
    Release();
}

WCHAR CString::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetLength())
        return 0;
    return m_pData->pch[nIndex];
}

CString::operator LPCWSTR() const
{
    return m_pData ? m_pData->pch : &g_chNil;
}

LPWSTR CString::GetBuffer(int nMinBufLength)
{
    MakeUnique(nMinBufLength > GetLength() ? nMinBufLength : GetLength());
    return m_pData->pch;
}

void CString::ReleaseBuffer(int nNewLength)
{
    if (!m_pData)
        return;
    if (nNewLength < 0) {
        // The caller wrote a zero-terminated text, which cannot run past the buffer's last unit.
        m_pData->pch[m_pData->nCapacity] = 0;
        nNewLength = lstrlenW(m_pData->pch);
    }
    if (nNewLength > m_pData->nCapacity)
        nNewLength = m_pData->nCapacity;
    m_pData->nLength = nNewLength;
    m_pData->pch[nNewLength] = 0;
}

bool CString::operator==(LPCWSTR psz) const
{
    int nLength = SafeLength(psz);
    if (nLength != GetLength())
        return false;
    return nLength == 0 || memcmp(m_pData->pch, psz, nLength * sizeof(WCHAR)) == 0;
}

CString operator+(const CString& left, LPCWSTR right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}
