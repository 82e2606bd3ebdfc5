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
    const char* pStored = nullptr;  // its stored bytes when readable, until the walk reads on

    // Where the block behind it starts.
    uint64_t End() const { return offset + BLOCK_HEADER_SIZE + dwStored; }
};

class BlockWalk {
public:
    // hostFd: a descriptor of the package, only read at offsets.
    explicit BlockWalk(int hostFd);
    explicit BlockWalk(const PackageFile& package) : BlockWalk(package.HostFd()) {}

    uint64_t Size() const { return m_size; }

    // The block at offset. ReadBlock takes the offset as a signed 32-bit value and refuses a
    // negative one; a read shorter than asked means the end of the file, where a block cut short
    // cannot be read, as ReadBlock finds too.
    BlockPlace At(uint64_t offset);
    // Where the blocks of a file of dwSize bytes that start at firstBlock end, at the end of the
    // package at the latest: as many as the size takes (the last one shorter than a whole block,
    // even empty), each as long as its header says.
    uint64_t FileEnd(uint64_t firstBlock, DWORD dwSize);

    // Up to size bytes of the package at offset, fewer only at its end, through the same window;
    // valid until the walk reads on.
    const char* Read(uint64_t offset, size_t size, size_t& cbRead);

private:
    int m_hostFd;
    uint64_t m_size = 0;
    std::string m_ahead;            // the package from m_aheadOffset on
    uint64_t m_aheadOffset = 0;
};

}  // namespace msk
