// On Linux, libcrypto's EVP digest, which picks the processor's SHA instructions where it has them.
#include "msk/Sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/HostFile.h"
#include "msk/Failure.h"

namespace msk {

namespace {

const size_t READ_SIZE = 1 << 20;

}  // namespace

std::string FileSha256(int fd, const std::string& shown)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Failure(EXIT_USAGE, shown + ": cannot compute its SHA-256 digest: out of memory");
    std::vector<unsigned char> buffer(READ_SIZE);
    uint64_t offset = 0;
    for (;;) {
        long long got = host::ReadAt(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure(EXIT_USAGE, shown + ": cannot read: " + SystemReason());
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), size_t(got));
        offset += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int cbDigest = 0;
    EVP_DigestFinal_ex(context.get(), digest, &cbDigest);
    std::string hex;
    for (unsigned int i = 0; i < cbDigest; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace msk
