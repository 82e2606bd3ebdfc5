// The one-shot decoding of a block's zlib stream. The build links one implementation: zlib's
// uncompress alone, or a faster decoder used only where its verdict is provably zlib's.
#pragma once

#include "platform/winapi.h"

// Decodes the zlib stream of cbSource bytes into pDest, whose capacity *pcbDest gives. Returns
// what zlib's uncompress returns for the same input (Z_OK, Z_BUF_ERROR, Z_DATA_ERROR, ...); only
// on Z_OK does *pcbDest change, to the decoded length, and only then is pDest defined.
int UncompressBlock(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource);
