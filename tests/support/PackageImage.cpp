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

std::string DamagedImage(std::string image, unsigned seed)
{
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state](size_t bound) {
        state = state * 1103515245u + 12345u;
        return bound == 0 ? 0 : size_t(state >> 8) % bound;
    };
    std::vector<size_t> records = ChainRecords(image);
    std::vector<size_t> blocks;
    for (size_t record : records) {
        for (size_t block : RecordBlocks(image, record))
            blocks.push_back(block);
    }
    size_t record = records[next(records.size())];
    size_t block = blocks[next(blocks.size())];
    switch (seed % 6) {
    case 0:     // one byte of a block's stored bytes
        image[block + BLOCK_HEADER_SIZE + next(Load32(image, block))] ^= char(1 + next(255));
        break;
    case 1:     // cut anywhere behind the header
        image.resize(HEADER_END + next(image.size() - HEADER_END));
        break;
    case 2:     // a checksum off by a little
        Store32(image, block + 4, Load32(image, block + 4) + 1 + unsigned(next(3)));
        break;
    case 3:     // a file's size a block or a byte off
        Store32(image, record + ENTRY_RECORD_SIZE - 12, Load32(image, record + 296) + (next(2) ? BLOCK_SIZE : 1));
        break;
    case 4:     // a stored length that runs into the next block
        Store32(image, block, Load32(image, block) + 1 + unsigned(next(40)));
        break;
    default:    // any byte at all
        image[next(image.size())] ^= char(1 + next(255));
        break;
    }
    return image;
}
