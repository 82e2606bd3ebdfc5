// The blocks of a package's files found one behind the other as the device's ReadBlock finds
// them, read ahead in one window: the files lie one behind the other too, so one read serves the
// block headers of many.
#pragma once

#include <cstdint>
#include <string>

#include "msk/PackageFile.h"

namespace msk {

// Where a block lies and what its header says.
struct BlockPlace {
    uint64_t offset = 0;
    DWORD dwStored = 0;
    DWORD dwCheck = 0;
    bool bReadable = false;         // its header and stored bytes lie in the file, the length within bounds

    // Where the block behind it starts.
    uint64_t End() const { return offset + BLOCK_HEADER_SIZE + dwStored; }
};

class BlockWalk {
public:
    explicit BlockWalk(const PackageFile& package) : m_package(package) {}

    // The block at offset. ReadBlock takes the offset as a signed 32-bit value and refuses a
    // negative one; a read shorter than asked means the end of the file, where a block cut short
    // cannot be read, as ReadBlock finds too.
    BlockPlace At(uint64_t offset);
    // Where the blocks of a file of dwSize bytes that start at firstBlock end, at the end of the
    // package at the latest: as many as the size takes (the last one shorter than a whole block,
    // even empty), each as long as its header says.
    uint64_t FileEnd(uint64_t firstBlock, DWORD dwSize);

private:
    const PackageFile& m_package;
    std::string m_ahead;            // the package from m_aheadOffset on
    uint64_t m_aheadOffset = 0;

    const char* ReadAhead(uint64_t offset, size_t size, size_t& cbRead);
};

}  // namespace msk
