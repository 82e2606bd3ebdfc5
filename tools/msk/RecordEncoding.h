// The bytes of the package's records and blocks, laid out field by field in little-endian order.
#pragma once

#include <cstdint>
#include <string>

#include <zlib.h>

#include "package/PackageFormat.h"

namespace msk {

// What an entry record says about its folder or file, apart from its links.
struct EntryRecord {
    std::u16string path;            // relative, backslashes; a folder's path ends with one
    bool folder = false;
    uint32_t attributes = 0;
    uint64_t creation = 0;          // FILETIME values
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
    uint64_t size = 0;              // a file's decoded size
};

// A package is smaller than 2 GiB: every offset must fit a non-negative 32-bit link.
const uint64_t PACKAGE_SIZE_LIMIT = uint64_t(1) << 31;
// The file size field holds 32 bits.
const uint64_t FILE_SIZE_LIMIT = uint64_t(1) << 32;
// Behind the device's destination root \ResidentFlash2\ the extraction's path buffer leaves this
// many code units for an entry path.
const size_t MAX_INSTALL_PATH_UNITS = 111;
// Where lNext lies inside any record.
const uint32_t LINK_NEXT_POSITION = 8;

// The magic followed by the header record.
std::string EncodeHeader(LONG lNext, uint32_t fileCount);

// The 308 bytes of an entry record. Fails (false) when the path does not fit wszPath.
bool EncodeEntry(const RecordLinks& links, const EntryRecord& entry, std::string& bytes);

// A 32-bit link in file order, for patching lNext once the next record's place is known.
std::string EncodeLink(LONG lLink);

// The most bytes the blocks of a file of this size can take, whatever its contents. zlib's bound
// holds for every encoder: none stores a block larger than its bytes kept as they are.
uint64_t WorstCaseContentsSize(uint64_t size);

}  // namespace msk
