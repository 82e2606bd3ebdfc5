// Turns decoded bytes into blocks, each its own zlib stream. The build links one implementation:
// libdeflate where it has it (levels up to 12, smaller blocks), else zlib (levels up to 9). One
// encoder state serves every block of a thread. The streams depend only on the level and the
// bytes, so a package is the same whatever the number of threads.
#pragma once

#include <memory>
#include <string>

namespace msk {

class BlockEncoder {
public:
    static const int MIN_LEVEL;
    static const int MAX_LEVEL;
    static const int DEFAULT_LEVEL;
    // The option's help text, such as "compression level 0-12 (default 9)".
    static const char* const LEVEL_HELP;

    explicit BlockEncoder(int level);
    ~BlockEncoder();
    BlockEncoder(const BlockEncoder&) = delete;
    BlockEncoder& operator=(const BlockEncoder&) = delete;

    // Appends one block to out: its header and the zlib stream of the decoded bytes. Fails with
    // a reason in error when the encoder fails or the stream would exceed the stored length a
    // reader takes.
    bool Encode(const char* data, size_t size, std::string& out, std::string& error);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Completes a block whose stream of stored bytes lies at out[start + BLOCK_HEADER_SIZE]: the
// size is checked against the reader's limit, the header written, out cut behind the stream.
bool FinishBlock(const char* data, size_t size, size_t stored, std::string& out, size_t start, std::string& error);

}  // namespace msk
