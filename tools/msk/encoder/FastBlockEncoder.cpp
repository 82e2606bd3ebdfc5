// Blocks with libdeflate: at the same level about twice as fast as zlib, and its levels 10 to 12
// search harder than zlib can. The default, 9, packs as small as zlib's best in half its time, so
// that packing stays well ahead of the peers; 10 gives 0.6 % less at more than twice the time, 12
// another 0.02 % at a quarter more again.
#include <libdeflate.h>

#include "msk/BlockEncoder.h"
#include "package/PackageFormat.h"

namespace msk {

const int BlockEncoder::MIN_LEVEL = 0;
const int BlockEncoder::MAX_LEVEL = 12;
const int BlockEncoder::DEFAULT_LEVEL = 9;
const char* const BlockEncoder::LEVEL_HELP = "compression level 0-12 (default 9)";

struct BlockEncoder::State {
    libdeflate_compressor* pCompressor = nullptr;
};

BlockEncoder::BlockEncoder(int level) : m_state(std::make_unique<State>())
{
    m_state->pCompressor = libdeflate_alloc_compressor(level);
}

BlockEncoder::~BlockEncoder()
{
    libdeflate_free_compressor(m_state->pCompressor);
}

bool BlockEncoder::Encode(const char* data, size_t size, std::string& out, std::string& error)
{
    if (m_state->pCompressor == nullptr) {
        error = "libdeflate: cannot set up the compressor";
        return false;
    }
    size_t start = out.size();
    size_t bound = libdeflate_zlib_compress_bound(m_state->pCompressor, size);
    out.resize(start + BLOCK_HEADER_SIZE + bound);
    size_t stored = libdeflate_zlib_compress(m_state->pCompressor, data, size, &out[start + BLOCK_HEADER_SIZE], bound);
    if (stored == 0) {
        error = "libdeflate: output buffer too small";
        return false;
    }
    return FinishBlock(data, size, stored, out, start, error);
}

}  // namespace msk
