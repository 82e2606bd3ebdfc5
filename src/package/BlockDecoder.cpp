// The block decoder of builds without a faster inflater: zlib's uncompress itself.
#include "package/BlockDecoder.h"

#include <zlib.h>

int UncompressBlock(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource)
{
    uLongf cbDecoded = *pcbDest;
    int nResult = uncompress(pDest, &cbDecoded, pSource, cbSource);
    if (nResult == Z_OK)
        *pcbDest = (DWORD)cbDecoded;
    return nResult;
}
