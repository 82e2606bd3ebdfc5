#include "msk/TrailingDigest.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/HostFile.h"
#include "msk/Failure.h"
#include "msk/RegularFile.h"

namespace msk {

namespace {
// The thread reads in pieces this large, so that settling a small record wakes it rarely.
const uint64_t PIECE_SIZE = DIGEST_READ_SIZE;
}  // namespace

TrailingDigest::TrailingDigest(int fd, std::string shown, uint64_t settled)
    : m_shown(std::move(shown)), m_buffer(DIGEST_READ_SIZE), m_settledEnd(settled)
{
    std::string notRegular;
    m_fd = OpenRegularFile(host::DescriptorPath(fd), Links::Follow, notRegular);
    if (m_fd < 0 || !m_digest.Ready())
        return;
    try {
        m_thread = std::thread([this] { Follow(); });
    } catch (const std::system_error&) {
        // Finish takes the whole digest then.
    }
}

TrailingDigest::~TrailingDigest()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bComplete = true;
    }
    m_settled.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
}

void TrailingDigest::Settle(uint64_t offset)
{
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settledEnd = offset;
        bWake = offset >= m_wantedEnd;
        if (bWake)
            m_wantedEnd = UINT64_MAX;
    }
    if (bWake)
        m_settled.notify_one();
}

// Reads a piece at a time what the writer has made final, until the file is complete.
void TrailingDigest::Follow()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (!m_bComplete && m_settledEnd < m_digested + PIECE_SIZE) {
            m_wantedEnd = m_digested + PIECE_SIZE;
            m_settled.wait(lock);
        }
        if (m_bComplete)
            return;
        uint64_t end = m_settledEnd;
        lock.unlock();
        bool bRead = AddUpTo(end);
        lock.lock();
        if (!bRead)
            return;
    }
}

bool TrailingDigest::AddUpTo(uint64_t end)
{
    if (AddFileBytes(m_digest, m_fd, m_digested, end, m_buffer))
        return true;
    m_readError = errno;
    return false;
}

std::string TrailingDigest::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bComplete = true;
    }
    m_settled.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd < 0 || !m_digest.Ready())
        return std::string();
    if (m_readError == 0)
        AddUpTo(UINT64_MAX);
    if (m_readError != 0) {
        errno = m_readError;
        throw Failure(EXIT_USAGE, m_shown + ": cannot read: " + SystemReason());
    }
    return m_digest.Hex();
}

}  // namespace msk
