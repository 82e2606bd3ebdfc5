// On Linux, libcrypto's SHA-256 routine, which takes the processor's SHA instructions where it has
// them, as its EVP digest does, but without EVP's set-up of providers and their tables: msk test
// of a package with its digest beside it takes 1.7 MiB less. OpenSSL 3 marks the routine as of
// its 1.1.1 interface, which it still carries.
#define OPENSSL_API_COMPAT 0x10101000L

#include "msk/Sha256.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/HostFile.h"
#include "msk/Failure.h"

namespace msk {

namespace {

const size_t READ_SIZE = 1 << 20;

}  // namespace

std::string FileSha256(int fd, const std::string& shown)
{
    SHA256_CTX context;
    SHA256_Init(&context);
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
        SHA256_Update(&context, buffer.data(), size_t(got));
        offset += got;
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &context);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace msk
