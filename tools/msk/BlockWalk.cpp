#include "msk/BlockWalk.h"

#include <sys/stat.h>

#include <algorithm>

namespace msk {

namespace {

const size_t READ_AHEAD_SIZE = 128 * 1024;

}  // namespace

BlockWalk::BlockWalk(int hostFd) : m_hostFd(hostFd)
{
    struct stat status;
    if (fstat(hostFd, &status) == 0)
        m_size = uint64_t(status.st_size);
}

BlockPlace BlockWalk::At(uint64_t offset)
{
    BlockPlace block;
    block.offset = offset;
    if (offset > uint64_t(INT32_MAX))
        return block;
    size_t cbRead = 0;
    const char* read = Read(offset, BLOCK_HEADER_SIZE + MAX_STORED_LENGTH, cbRead);
    if (cbRead < BLOCK_HEADER_SIZE)
        return block;
    const BYTE* pHeader = reinterpret_cast<const BYTE*>(read);
    block.dwStored = LoadLE32(pHeader);
    block.dwCheck = LoadLE32(pHeader + 4);
    block.bReadable = block.dwStored <= MAX_STORED_LENGTH && BLOCK_HEADER_SIZE + block.dwStored <= cbRead;
    if (block.bReadable)
        block.pStored = read + BLOCK_HEADER_SIZE;
    return block;
}

uint64_t BlockWalk::FileEnd(uint64_t firstBlock, DWORD dwSize)
{
    uint64_t offset = firstBlock;
    for (uint64_t blocks = uint64_t(dwSize) / BLOCK_SIZE + 1; blocks > 0 && offset < m_size; --blocks)
        offset = At(offset).End();
    return std::min(offset, m_size);
}

const char* BlockWalk::Read(uint64_t offset, size_t size, size_t& cbRead)
{
    bool bInside = !m_ahead.empty() && offset >= m_aheadOffset && offset - m_aheadOffset <= m_ahead.size();
    bool bAtEnd = m_ahead.size() < READ_AHEAD_SIZE;
    if (!bInside || (offset - m_aheadOffset + size > m_ahead.size() && !bAtEnd)) {
        ReadHostBytes(m_hostFd, offset, std::max(size, READ_AHEAD_SIZE), m_ahead);
        m_aheadOffset = offset;
    }
    size_t at = size_t(offset - m_aheadOffset);
    cbRead = std::min(size, m_ahead.size() - at);
    return m_ahead.data() + at;
}

}  // namespace msk
