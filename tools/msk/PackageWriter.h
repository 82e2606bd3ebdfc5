// The package writer (the device has none): lays out entries in chain order behind the magic
// and the header, each file's contents as zlib blocks of BLOCK_SIZE decoded bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msk {

struct EntrySource {
    std::u16string path;            // relative, backslashes; a folder's path ends with one
    bool folder = false;
    uint32_t attributes = 0;
    uint64_t creation = 0;          // FILETIME values
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
    std::string data;               // a file's contents
};

struct WriteOptions {
    int level = 9;                  // zlib level
    int jobs = 1;                   // compression threads
};

// The number of file entries whose first path component is APP, as a header counts them.
uint32_t CountAppFiles(const std::vector<EntrySource>& entries);

// The whole package image for entries in the given order, with dwFileCount = fileCount.
std::string BuildPackage(const std::vector<EntrySource>& entries, uint32_t fileCount,
                         const WriteOptions& options = WriteOptions());

}  // namespace msk
