// Blocks decoded ahead, on other threads, by a host tool that knows which blocks the device's
// extraction reads next. UncompressBlock asks it first and takes a result only for exactly the
// stored bytes and the capacity it is asked to decode, so what it returns is what it would have
// decoded itself: the extraction on its own thread still reads, judges and writes every block.
#pragma once

#include "platform/winapi.h"

namespace decoder {

class DecodedAhead {
public:
    virtual ~DecodedAhead() = default;
    // The result of UncompressBlock for these arguments when it was decoded ahead: true with
    // *pnResult set, and on Z_OK pDest and *pcbDest filled as UncompressBlock fills them; false
    // when the block is to be decoded now.
    virtual bool Take(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource, int* pnResult) = 0;
};

// The blocks UncompressBlock asks for first; nullptr for none. Set before the thread that calls
// UncompressBlock starts and cleared after it stops.
void SetDecodedAhead(DecodedAhead* pAhead);
// The blocks UncompressBlock asks for first now, as last set.
DecodedAhead* CurrentDecodedAhead();

// UncompressBlock's decoding itself, without asking for blocks decoded ahead: what they are
// decoded with.
int DecodeBlockNow(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource);

}  // namespace decoder
