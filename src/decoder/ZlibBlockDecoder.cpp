// The block decoder of host builds without libdeflate (msk.exe): zlib's uncompress itself.
#include <zlib.h>

#include "decoder/DecodedAhead.h"

int decoder::DecodeBlockNow(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource)
{
    uLongf cbDecoded = *pcbDest;
    int nResult = uncompress(pDest, &cbDecoded, pSource, cbSource);
    if (nResult == Z_OK)
        *pcbDest = DWORD(cbDecoded);
    return nResult;
}
