// On Windows, the system's own digest (CNG, bcrypt.dll).
#include "msk/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/HostFile.h"
#include "msk/Failure.h"
#include "host/win32/HostWindows.h"

namespace msk {

namespace {

const size_t READ_SIZE = 1 << 20;
const ULONG DIGEST_BYTES = 32;

class Sha256Hash {
public:
    Sha256Hash()
    {
        if (BCryptOpenAlgorithmProvider(&m_hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
            BCryptCreateHash(m_hAlgorithm, &m_hHash, nullptr, 0, nullptr, 0, 0) != 0)
            m_hHash = nullptr;
    }
    ~Sha256Hash()
    {
        if (m_hHash)
            BCryptDestroyHash(m_hHash);
        if (m_hAlgorithm)
            BCryptCloseAlgorithmProvider(m_hAlgorithm, 0);
    }
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;

    BCRYPT_HASH_HANDLE Get() const { return m_hHash; }

private:
    BCRYPT_ALG_HANDLE m_hAlgorithm = nullptr;
    BCRYPT_HASH_HANDLE m_hHash = nullptr;
};

}  // namespace

std::string FileSha256(int fd, const std::string& shown)
{
    Sha256Hash hash;
    if (!hash.Get())
        throw Failure(EXIT_USAGE, shown + ": cannot compute its SHA-256 digest: out of memory");
    std::vector<unsigned char> buffer(READ_SIZE);
    uint64_t offset = 0;
    for (;;) {
        long long got = host::ReadAt(fd, buffer.data(), buffer.size(), offset);
        if (got < 0)
            throw Failure(EXIT_USAGE, shown + ": cannot read: " + SystemReason());
        if (got == 0)
            break;
        BCryptHashData(hash.Get(), buffer.data(), ULONG(got), 0);
        offset += uint64_t(got);
    }
    unsigned char digest[DIGEST_BYTES];
    BCryptFinishHash(hash.Get(), digest, DIGEST_BYTES, 0);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace msk
