// SHA-256 digests, as sha256sum prints them. The halves in posix and win32 are the one place that
// names the library computing them, so that another host can put its own behind the same calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace msk {

// A digest taken piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the host could not set up the digest (out of memory).
    bool Ready() const;
    void Add(const void* data, size_t size);
    // The digest of the bytes added, in 64 lowercase hex digits; ends the digest.
    std::string Hex();

private:
    static const size_t DIGEST_BYTES = 32;
    struct State;
    std::unique_ptr<State> m_state;

    void Finish(unsigned char* digest);
};

// Adds the bytes of the open file fd from offset up to end, or up to the file's end when it ends
// before, through buffer; offset moves past them. False when a read fails (errno set).
bool AddFileBytes(Sha256& digest, int fd, uint64_t& offset, uint64_t end, std::vector<unsigned char>& buffer);

// The room of a buffer for AddFileBytes: reads this large cost few calls.
const size_t DIGEST_READ_SIZE = 1 << 20;

// The digest of the bytes of the open file fd, from its start to its end, in 64 lowercase hex
// digits. Throws msk::Failure (EXIT_USAGE) naming shown when the file cannot be read.
std::string FileSha256(int fd, const std::string& shown);

}  // namespace msk
