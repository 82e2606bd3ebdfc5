// Blocks with zlib: the streams of compress2 at the level, from one deflate state reset between
// blocks rather than set up and released for each.
#include <zlib.h>

#include "msk/BlockEncoder.h"
#include "package/PackageFormat.h"

namespace msk {

const int BlockEncoder::MIN_LEVEL = 0;
const int BlockEncoder::MAX_LEVEL = 9;
const int BlockEncoder::DEFAULT_LEVEL = 9;
const char* const BlockEncoder::LEVEL_HELP = "zlib compression level 0-9 (default 9)";

struct BlockEncoder::State {
    // Zeroed members leave zalloc and zfree null, so deflateInit falls back on zlib's own
    // allocator.
    z_stream stream = {};
    int nInit = Z_OK;               // deflateInit's result
};

BlockEncoder::BlockEncoder(int level) : m_state(std::make_unique<State>())
{
    // A constructor has no result to return, so a failure is kept here and each Encode call
    // reports it.
    m_state->nInit = deflateInit(&m_state->stream, level);
}

BlockEncoder::~BlockEncoder()
{
    if (m_state->nInit == Z_OK)
        deflateEnd(&m_state->stream);
}

bool BlockEncoder::Encode(const char* data, size_t size, std::string& out, std::string& error)
{
    if (m_state->nInit != Z_OK) {
        error = std::string("zlib: ") + zError(m_state->nInit);
        return false;
    }
    z_stream& stream = m_state->stream;
    // The block is appended: bytes already in out stay, and this offset marks where the new block
    // begins.
    size_t start = out.size();
    // The worst-case size for this input, which lets a single deflate call with Z_FINISH complete
    // the stream.
    uLong bound = deflateBound(&stream, uLong(size));
    out.resize(start + BLOCK_HEADER_SIZE + bound);
    // Keeps the level and allocated memory but zeroes total_out, so the count passed to
    // FinishBlock covers this block alone.
    deflateReset(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);
    // Taken after the resize, which may move the string's buffer.
    stream.next_out = reinterpret_cast<Bytef*>(&out[start + BLOCK_HEADER_SIZE]);
    stream.avail_out = uInt(bound);
    int result = deflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END) {
        error = std::string("zlib: ") + (result == Z_OK ? "output buffer too small" : zError(result));
        return false;
    }
    return FinishBlock(data, size, stream.total_out, out, start, error);
}

}  // namespace msk
