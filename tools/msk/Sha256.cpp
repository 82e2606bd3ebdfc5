#include "msk/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/HostFile.h"
#include "msk/Failure.h"

namespace msk {

std::string Sha256::Hex()
{
    unsigned char digest[DIGEST_BYTES];
    Finish(digest);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

bool AddFileBytes(Sha256& digest, int fd, uint64_t& offset, uint64_t end, std::vector<unsigned char>& buffer)
{
    while (offset < end) {
        size_t wanted = size_t(std::min<uint64_t>(buffer.size(), end - offset));
        long long got = host::ReadAt(fd, buffer.data(), wanted, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        digest.Add(buffer.data(), size_t(got));
        offset += uint64_t(got);
    }
    return true;
}

std::string FileSha256(int fd, const std::string& shown)
{
    Sha256 digest;
    if (!digest.Ready())
        throw Failure(EXIT_USAGE, shown + ": cannot compute its SHA-256 digest: out of memory");
    std::vector<unsigned char> buffer(DIGEST_READ_SIZE);
    uint64_t offset = 0;
    if (!AddFileBytes(digest, fd, offset, UINT64_MAX, buffer))
        throw Failure(EXIT_USAGE, shown + ": cannot read: " + SystemReason());
    return digest.Hex();
}

}  // namespace msk
