// The package's block decoder in the host's builds: a block decoded ahead when there is one,
// else decoded now.
#include "decoder/DecodedAhead.h"

#include <zlib.h>

#include "package/BlockDecoder.h"

namespace {

decoder::DecodedAhead* g_pAhead = nullptr;

}  // namespace

void decoder::SetDecodedAhead(DecodedAhead* pAhead)
{
    g_pAhead = pAhead;
}

decoder::DecodedAhead* decoder::CurrentDecodedAhead()
{
    return g_pAhead;
}

int UncompressBlock(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource)
{
    int nResult = Z_OK;
    if (g_pAhead != nullptr && g_pAhead->Take(pDest, pcbDest, pSource, cbSource, &nResult))
        return nResult;
    return decoder::DecodeBlockNow(pDest, pcbDest, pSource, cbSource);
}
