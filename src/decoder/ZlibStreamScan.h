// A look at the head of a zlib stream, cheap next to decoding it: whether zlib's inflate accepts
// the stream's header and the header of its first deflate block, and whether that block is the
// stream's only one, of a kind whose every code decodes to a symbol zlib accepts too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decoder {

// True when the stream starts with a zlib header that inflate accepts (no preset dictionary)
// and a final deflate block that is either stored with matching lengths, or compressed with
// codes of its own that pass each of inflate's header checks and are complete. Anything else,
// a stream cut short within these headers included, is false. A stream that passes fails in
// inflate only by its data: a distance too far back, the stream cut short, more decoded bytes
// than the room, or a wrong Adler-32.
bool IsSingleCheckedBlock(const uint8_t* pStream, size_t cbStream);

}  // namespace decoder
