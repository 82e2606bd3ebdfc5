#include "msk/PackageSink.h"

#include <algorithm>
#include <cstring>

#include "host/HostFile.h"
#include "msk/Failure.h"
#include "msk/TrailingDigest.h"

namespace msk {

namespace {
const size_t FILE_BUFFER_SIZE = 1 << 20;
}

FileSink::FileSink(int fd, std::string name, TrailingDigest* pDigest)
    : m_fd(fd), m_name(std::move(name)), m_pDigest(pDigest)
{
    m_buffer.reserve(FILE_BUFFER_SIZE);
}

void FileSink::Append(const std::string& bytes)
{
    if (m_buffer.size() + bytes.size() > FILE_BUFFER_SIZE)
        Flush();
    if (bytes.size() >= FILE_BUFFER_SIZE) {
        WriteAt(m_flushed, bytes.data(), bytes.size());
        m_flushed += bytes.size();
        TellDigest();
        return;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void FileSink::Overwrite(uint64_t offset, const std::string& bytes)
{
    if (offset >= m_flushed) {
        std::memcpy(m_buffer.data() + (offset - m_flushed), bytes.data(), bytes.size());
        return;
    }
    // Links are 4 bytes and records are written whole, so a patch never straddles the buffer.
    WriteAt(offset, bytes.data(), bytes.size());
}

void FileSink::Settle(uint64_t offset)
{
    m_settled = offset;
    TellDigest();
}

void FileSink::Flush()
{
    WriteAt(m_flushed, m_buffer.data(), m_buffer.size());
    m_flushed += m_buffer.size();
    m_buffer.clear();
    TellDigest();
}

void FileSink::TellDigest()
{
    if (m_pDigest)
        m_pDigest->Settle(std::min(m_settled, m_flushed));
}

void FileSink::WriteAt(uint64_t offset, const char* data, size_t size)
{
    while (size > 0) {
        long long written = host::WriteAt(m_fd, data, size, offset);
        if (written < 0)
            throw Failure(EXIT_USAGE, m_name + ": cannot write: " + SystemReason());
        data += written;
        size -= size_t(written);
        offset += uint64_t(written);
    }
}

}  // namespace msk
