#include "msk/RecordEncoding.h"

#include "package/PackageReader.h"

namespace msk {

namespace {

void Put32(std::string& bytes, uint32_t dw)
{
    BYTE ab[4];
    StoreLE32(ab, dw);
    bytes.append(reinterpret_cast<const char*>(ab), sizeof ab);
}

// Times are stored high word first, the opposite of FILETIME's memory order.
void PutTime(std::string& bytes, uint64_t ft)
{
    Put32(bytes, uint32_t(ft >> 32));
    Put32(bytes, uint32_t(ft));
}

void PutLinks(std::string& bytes, const RecordLinks& links)
{
    Put32(bytes, uint32_t(links.lPrev));
    Put32(bytes, uint32_t(links.lSelf));
    Put32(bytes, uint32_t(links.lNext));
}

}  // namespace

std::string EncodeHeader(LONG lNext, uint32_t fileCount)
{
    std::string bytes(reinterpret_cast<const char*>(PACKAGE_MAGIC), sizeof PACKAGE_MAGIC);
    PutLinks(bytes, RecordLinks{LINK_START, HEADER_OFFSET, lNext});
    Put32(bytes, fileCount);
    bytes.append(HEADER_END - bytes.size(), '\0');      // the reserved fields
    return bytes;
}

bool EncodeEntry(const RecordLinks& links, const EntryRecord& entry, std::string& bytes)
{
    if (entry.path.size() >= PATH_UNITS)
        return false;
    bytes.clear();
    bytes.reserve(ENTRY_RECORD_SIZE);
    PutLinks(bytes, links);
    size_t nPathAt = bytes.size();
    bytes.resize(nPathAt + 2 * PATH_UNITS, '\0');
    for (size_t i = 0; i < entry.path.size(); ++i) {
        bytes[nPathAt + 2 * i] = char(entry.path[i] & 0xFF);
        bytes[nPathAt + 2 * i + 1] = char(entry.path[i] >> 8);
    }
    Put32(bytes, entry.attributes);
    PutTime(bytes, entry.creation);
    PutTime(bytes, entry.lastAccess);
    PutTime(bytes, entry.lastWrite);
    Put32(bytes, entry.folder ? 0 : uint32_t(entry.size));
    Put32(bytes, 0);                                      // dwReserved
    Put32(bytes, entry.folder ? ENTRY_FOLDER : 0);
    return true;
}

std::string EncodeLink(LONG lLink)
{
    std::string bytes;
    Put32(bytes, uint32_t(lLink));
    return bytes;
}

uint64_t WorstCaseContentsSize(uint64_t size)
{
    uint64_t fullBlocks = size / BLOCK_SIZE;
    return fullBlocks * (BLOCK_HEADER_SIZE + compressBound(BLOCK_SIZE)) + BLOCK_HEADER_SIZE +
           compressBound(uLong(size % BLOCK_SIZE));
}

}  // namespace msk
