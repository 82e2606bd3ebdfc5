// The block decoder of builds with libdeflate, about twice as fast as inflate on these blocks.
// libdeflate accepts streams that inflate refuses (more literal/length or distance codes than
// deflate defines, a code-length repeat past the declared counts, the two undefined
// literal/length codes of the fixed codes), so its result is taken only where it is provably
// inflate's:
//  - the stream passes IsSingleCheckedBlock: a zlib header inflate accepts, then one final
//    block, stored with matching lengths or with complete codes that pass inflate's header
//    checks. In such a block every bit pattern is a symbol inflate decodes alike, so inflate
//    can only fail by the data: a distance too far back, input cut short, too much output, or a
//    wrong Adler-32; libdeflate fails in each of these cases too;
//  - and libdeflate succeeds. Both then decode the same bytes: deflate defines them.
// Every other stream, and every libdeflate failure, is decoded by uncompress, whose result is
// the verdict. Bytes behind the stream are ignored by both, as uncompress does.
#include "package/BlockDecoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include "decoder/DecodedAhead.h"
#include "decoder/ZlibStreamScan.h"

namespace {

// One decompressor per thread, kept for the thread's life: setting one up costs more than
// decoding a small block.
class Decompressor {
public:
    Decompressor() : m_p(libdeflate_alloc_decompressor()) {}
    ~Decompressor() { libdeflate_free_decompressor(m_p); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    libdeflate_decompressor* Get() const { return m_p; }

private:
    libdeflate_decompressor* m_p;
};

bool DecodeFast(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource)
{
    if (!decoder::IsSingleCheckedBlock(pSource, cbSource))
        return false;
    thread_local Decompressor t_decompressor;
    if (t_decompressor.Get() == nullptr)
        return false;
    size_t cbRead = 0;
    size_t cbDecoded = 0;
    if (libdeflate_zlib_decompress_ex(t_decompressor.Get(), pSource, cbSource, pDest, *pcbDest, &cbRead,
                                      &cbDecoded) != LIBDEFLATE_SUCCESS)
        return false;
    *pcbDest = DWORD(cbDecoded);
    return true;
}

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

int decoder::DecodeBlockNow(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource)
{
    if (DecodeFast(pDest, pcbDest, pSource, cbSource))
        return Z_OK;
    uLongf cbDecoded = *pcbDest;
    int nResult = uncompress(pDest, &cbDecoded, pSource, cbSource);
    if (nResult == Z_OK)
        *pcbDest = DWORD(cbDecoded);
    return nResult;
}

int UncompressBlock(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource)
{
    int nResult = Z_OK;
    if (g_pAhead != nullptr && g_pAhead->Take(pDest, pcbDest, pSource, cbSource, &nResult))
        return nResult;
    return decoder::DecodeBlockNow(pDest, pcbDest, pSource, cbSource);
}
