// A package image in memory as tests damage it: its little-endian fields, its records in chain
// order and the blocks behind each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageFormat.h"

DWORD Load32(const std::string& image, size_t offset);
void Store32(std::string& image, size_t offset, uint32_t value);

// The offsets of the records in chain order, from the header's lNext, as far as they lie in the
// image (at most 100: a looping chain ends there).
std::vector<size_t> ChainRecords(const std::string& image);

// The offsets of the blocks behind a record, one behind the other up to the next record, as far
// as their headers lie in the image.
std::vector<size_t> RecordBlocks(const std::string& image, size_t record);

// The image with one damage, chosen and placed by the seed: by seed % 6, a byte of a block's
// stored bytes, a cut anywhere behind the header, a checksum off by a little, a file's size a
// block or a byte off, a stored length that runs into the next block, or any byte at all.
std::string DamagedImage(std::string image, unsigned seed);
