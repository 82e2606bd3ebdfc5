#include "support/PackageImage.h"

#include "msk/RecordEncoding.h"

DWORD Load32(const std::string& image, size_t offset)
{
    return LoadLE32(reinterpret_cast<const BYTE*>(image.data() + offset));
}

void Store32(std::string& image, size_t offset, uint32_t value)
{
    StoreLE32(reinterpret_cast<BYTE*>(&image[offset]), value);
}

std::vector<size_t> ChainRecords(const std::string& image)
{
    std::vector<size_t> records;
    size_t offset = Load32(image, HEADER_OFFSET + msk::LINK_NEXT_POSITION);
    while (offset + ENTRY_RECORD_SIZE <= image.size() && records.size() < 100) {
        records.push_back(offset);
        offset = Load32(image, offset + msk::LINK_NEXT_POSITION);
    }
    return records;
}

std::vector<size_t> RecordBlocks(const std::string& image, size_t record)
{
    std::vector<size_t> blocks;
    size_t offset = record + ENTRY_RECORD_SIZE;
    size_t next = Load32(image, record + msk::LINK_NEXT_POSITION);
    while (offset + BLOCK_HEADER_SIZE <= image.size() && offset < next) {
        blocks.push_back(offset);
        offset += BLOCK_HEADER_SIZE + Load32(image, offset);
    }
    return blocks;
}
