// Arbitrary bytes as a block's stored bytes: zlib's uncompress and the package's block decoder
// must agree on every one, with the result, the decoded length and the decoded bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "package/BlockDecoder.h"
#include "package/PackageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_STORED_LENGTH)
        return 0;
    BYTE abZlib[BLOCK_SIZE];
    uLongf cbZlib = sizeof abZlib;
    int nZlib = uncompress(abZlib, &cbZlib, data, uLong(size));

    BYTE abOurs[BLOCK_SIZE];
    DWORD cbOurs = sizeof abOurs;
    int nOurs = UncompressBlock(abOurs, &cbOurs, data, DWORD(size));

    if (nOurs != nZlib)
        abort();
    if (nZlib != Z_OK) {
        if (cbOurs != sizeof abOurs)
            abort();
        return 0;
    }
    if (cbOurs != cbZlib || memcmp(abOurs, abZlib, cbOurs) != 0)
        abort();
    return 0;
}
