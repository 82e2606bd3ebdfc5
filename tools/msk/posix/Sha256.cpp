// On Linux, libcrypto's SHA-256 routine, which takes the processor's SHA instructions where it has
// them, as its EVP digest does, but without EVP's set-up of providers and their tables: msk test
// of a package with its digest beside it takes 1.7 MiB less. OpenSSL 3 marks the routine as of
// its 1.1.1 interface, which it still carries.
#define OPENSSL_API_COMPAT 0x10101000L

#include "msk/Sha256.h"

#include <openssl/sha.h>

namespace msk {

struct Sha256::State {
    SHA256_CTX context;
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    SHA256_Init(&m_state->context);
}

Sha256::~Sha256() = default;

bool Sha256::Ready() const
{
    return true;
}

void Sha256::Add(const void* data, size_t size)
{
    SHA256_Update(&m_state->context, data, size);
}

void Sha256::Finish(unsigned char* digest)
{
    static_assert(DIGEST_BYTES == SHA256_DIGEST_LENGTH, "a SHA-256 digest");
    SHA256_Final(digest, &m_state->context);
}

}  // namespace msk
