// The string helpers of the core library. Like the device's, they accept null pointers: a null
// string has length 0, and a copy to or from one does nothing and returns NULL.
#include "platform/winapi.h"

#include "host/Text.h"

int WINAPI lstrlenW(LPCWSTR lpString)
{
    if (!lpString)
        return 0;
    int nLength = 0;
    while (lpString[nLength])
        ++nLength;
    return nLength;
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    LPWSTR pDest = lpString1;
    while ((*pDest++ = *lpString2++) != 0) {
    }
    return lpString1;
}

// Copies at most iMaxLength - 1 units and always ends the copy with a zero.
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    if (iMaxLength <= 0)
        return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i]; ++i)
        lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

namespace {

// A null string sorts before every other string.
bool CompareNulls(LPCWSTR a, LPCWSTR b, int* pnResult)
{
    if (a && b)
        return false;
    *pnResult = (a ? 1 : 0) - (b ? 1 : 0);
    return true;
}

}  // namespace

int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    int nResult;
    if (CompareNulls(lpString1, lpString2, &nResult))
        return nResult;
    for (; *lpString1 && *lpString1 == *lpString2; ++lpString1, ++lpString2) {
    }
    if (*lpString1 == *lpString2)
        return 0;
    return *lpString1 < *lpString2 ? -1 : 1;
}

// Ordinal, unit by unit, as the device compares file names.
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    int nResult;
    if (CompareNulls(lpString1, lpString2, &nResult))
        return nResult;
    return host::CompareNoCase(lpString1, lpString2);
}
