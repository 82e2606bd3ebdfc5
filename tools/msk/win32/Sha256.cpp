// On Windows, the system's own digest (CNG, bcrypt.dll).
#include "msk/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace msk {

struct Sha256::State {
    BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
    BCRYPT_HASH_HANDLE hHash = nullptr;
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    if (BCryptOpenAlgorithmProvider(&m_state->hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptCreateHash(m_state->hAlgorithm, &m_state->hHash, nullptr, 0, nullptr, 0, 0) != 0)
        m_state->hHash = nullptr;
}

Sha256::~Sha256()
{
    if (m_state->hHash)
        BCryptDestroyHash(m_state->hHash);
    if (m_state->hAlgorithm)
        BCryptCloseAlgorithmProvider(m_state->hAlgorithm, 0);
}

bool Sha256::Ready() const
{
    return m_state->hHash != nullptr;
}

void Sha256::Add(const void* data, size_t size)
{
    BCryptHashData(m_state->hHash, static_cast<PUCHAR>(const_cast<void*>(data)), ULONG(size), 0);
}

void Sha256::Finish(unsigned char* digest)
{
    BCryptFinishHash(m_state->hHash, digest, ULONG(DIGEST_BYTES), 0);
}

}  // namespace msk
