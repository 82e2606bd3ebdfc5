// A package as the structure-aware mutator sees it: the header and the entries in chain order,
// each with its decoded contents, where each record lies in the file, and the damage to put into
// links and blocks when the image is written out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageFormat.h"

namespace fuzz {

// Damage to one block of a file, made while the blocks are written.
enum class BlockFault {
    None,
    WrongCheck,         // the low half of dwCheck off by one
    CheckHighHalf,      // high half set, low half right: still accepted
    TrailingBytes,      // bytes behind the zlib stream within the stored length
    StoredTooLong,      // dwStoredLength beyond MAX_STORED_LENGTH
    StoredCut,          // dwStoredLength shorter than the stream
    StreamDamaged,      // one byte of the stream flipped
    ShortFullBlock,     // a block before the last decodes to less than BLOCK_SIZE
    OversizeBlock,      // a block decodes to more than BLOCK_SIZE
    MissingLastBlock,   // a file whose size is a multiple of BLOCK_SIZE without its empty block
    ExtraBlock,         // one more block behind the last
    Count
};

// Which link of a record to bend, and where to.
enum class LinkField { Prev, Self, Next, Count };
enum class LinkTarget {
    Header,             // HEADER_OFFSET
    End,                // LINK_END
    Start,              // LINK_START
    Negative,           // another negative value
    Itself,             // the record's own offset
    Earlier,            // an entry before it in the chain
    Later,              // an entry after it in the chain
    InsideRecord,       // a few bytes into some record
    FirstBlock,         // the first block of some file
    NearEnd,            // a record cut short by the end of the file
    Count
};

struct LinkFault {
    int nRecord = -1;   // -1: the header; else an entry's index in the chain
    LinkField field = LinkField::Next;
    LinkTarget target = LinkTarget::End;
    uint32_t uPick = 0; // chooses the record, the distance or the value a target needs
};

struct ImageEntry {
    std::u16string path;            // all PATH_UNITS units when it has no terminator
    uint32_t dwAttributes = 0;
    uint64_t creation = 0;          // FILETIME values
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
    uint32_t dwFlags = 0;
    uint32_t dwReserved = 0;
    std::optional<uint32_t> storedSize;     // dwSize when it is not the contents' size
    std::string data;               // a file's decoded contents
    int nLevel = 6;                 // zlib level of its blocks
    BlockFault fault = BlockFault::None;
    uint32_t uFaultBlock = 0;       // which block the fault hits, modulo the block count
    std::string gapBefore;          // bytes in front of the record
    bool IsFolder() const { return (dwFlags & ENTRY_FOLDER) != 0; }
};

struct PackageImage {
    uint32_t dwFileCount = 0;
    std::vector<ImageEntry> entries;        // chain order
    std::vector<size_t> placement;          // file order, as indexes into entries
    std::vector<LinkFault> linkFaults;
    std::string trailer;                    // bytes behind the last record or block
};

// Reads what the bytes hold; false when they lack the magic or a whole header. The chain is
// followed from the header as far as it reaches, a loop or a cut ending it.
bool ParseImage(const uint8_t* data, size_t size, PackageImage* pImage);

// The bytes of the image, with its faults put in.
std::string WriteImage(const PackageImage& image);

// Number of blocks a file of this size has.
size_t BlockCount(size_t nSize);

}  // namespace fuzz
