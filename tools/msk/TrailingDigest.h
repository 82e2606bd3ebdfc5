// The SHA-256 digest of a file being written, taken on a thread of its own that reads each byte
// back once the writer says it is final, so that the digest is all but done when the writing is.
// Where the file cannot be opened again or the thread cannot start, it is taken at the end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msk/Sha256.h"

namespace msk {

class TrailingDigest {
public:
    // fd is the file being written, its first settled bytes final already; shown names it in
    // messages.
    TrailingDigest(int fd, std::string shown, uint64_t settled = 0);
    ~TrailingDigest();
    TrailingDigest(const TrailingDigest&) = delete;
    TrailingDigest& operator=(const TrailingDigest&) = delete;

    // The bytes before offset are in the file and change no more.
    void Settle(uint64_t offset);
    // The digest of the whole file, now complete, as FileSha256 gives it (and fails).
    std::string Finish();

private:
    std::string m_shown;
    int m_fd = -1;                  // the file opened again for reading; -1 when it cannot be
    Sha256 m_digest;
    std::vector<unsigned char> m_buffer;
    uint64_t m_digested = 0;        // bytes added to the digest
    int m_readError = 0;            // errno of a read that failed
    std::mutex m_mutex;
    std::condition_variable m_settled;
    uint64_t m_settledEnd = 0;      // bytes the writer has made final
    uint64_t m_wantedEnd = UINT64_MAX;  // where a waiting thread goes on; UINT64_MAX when none waits
    bool m_bComplete = false;       // the whole file is final, or the digest is abandoned
    std::thread m_thread;           // last: it ends before the rest goes

    void Follow();
    bool AddUpTo(uint64_t end);
};

}  // namespace msk
