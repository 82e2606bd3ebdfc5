// Arbitrary bytes as a block's stored bytes: zlib's uncompress and the package's block decoder
// must agree on every one, with the result, the decoded length and the decoded bytes. The input
// is also compressed and damaged in one bit it picks, so that sound dynamic blocks and damage
// deep inside them are reached, not only the headers that arbitrary bytes make.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/BlockDecoder.h"
#include "package/PackageFormat.h"

namespace {

// A little more than a block, so that streams decoding past the buffer are met too.
const size_t MAX_PLAIN = BLOCK_SIZE + 64;

void Compare(const BYTE* pStream, size_t cbStream)
{
    if (cbStream > MAX_STORED_LENGTH)
        return;
    BYTE abZlib[BLOCK_SIZE];
    uLongf cbZlib = sizeof abZlib;
    int nZlib = uncompress(abZlib, &cbZlib, pStream, uLong(cbStream));

    BYTE abOurs[BLOCK_SIZE];
    DWORD cbOurs = sizeof abOurs;
    int nOurs = UncompressBlock(abOurs, &cbOurs, pStream, DWORD(cbStream));

    if (nOurs != nZlib)
        abort();
    if (nZlib != Z_OK) {
        if (cbOurs != sizeof abOurs)
            abort();
        return;
    }
    if (cbOurs != cbZlib || memcmp(abOurs, abZlib, cbOurs) != 0)
        abort();
}

// The first byte picks the level, the last two the bit to flip (one past the end: none).
void CompareDamaged(const uint8_t* data, size_t size)
{
    if (size < 3)
        return;
    size_t cbPlain = size < MAX_PLAIN ? size : MAX_PLAIN;
    uLongf cbStream = compressBound(uLong(cbPlain));
    std::string stream(cbStream, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&stream[0]), &cbStream, data, uLong(cbPlain), data[0] % 10) != Z_OK)
        return;
    stream.resize(cbStream);
    size_t nBit = (size_t(data[size - 2]) << 8 | data[size - 1]) % (stream.size() * 8 + 1);
    if (nBit < stream.size() * 8)
        stream[nBit / 8] = char(stream[nBit / 8] ^ (1 << (nBit % 8)));
    Compare(reinterpret_cast<const BYTE*>(stream.data()), stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Compare(data, size);
    CompareDamaged(data, size);
    return 0;
}
