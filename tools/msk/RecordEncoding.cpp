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
    PutLinks(bytes, links);
    for (DWORD i = 0; i < PATH_UNITS; ++i) {
        WCHAR ch = i < entry.path.size() ? entry.path[i] : 0;
        bytes.push_back(char(ch & 0xFF));
        bytes.push_back(char(ch >> 8));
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

BlockEncoder::BlockEncoder(int level) : m_stream()
{
    m_nInit = deflateInit(&m_stream, level);
}

BlockEncoder::~BlockEncoder()
{
    if (m_nInit == Z_OK)
        deflateEnd(&m_stream);
}

bool BlockEncoder::Encode(const char* data, size_t size, std::string& out, std::string& error)
{
    if (m_nInit != Z_OK) {
        error = std::string("zlib: ") + zError(m_nInit);
        return false;
    }
    size_t start = out.size();
    uLong bound = deflateBound(&m_stream, uLong(size));
    out.resize(start + BLOCK_HEADER_SIZE + bound);
    BYTE* pHeader = reinterpret_cast<BYTE*>(&out[start]);
    deflateReset(&m_stream);
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_stream.avail_in = uInt(size);
    m_stream.next_out = pHeader + BLOCK_HEADER_SIZE;
    m_stream.avail_out = uInt(bound);
    int result = deflate(&m_stream, Z_FINISH);
    if (result != Z_STREAM_END) {
        error = std::string("zlib: ") + (result == Z_OK ? "output buffer too small" : zError(result));
        return false;
    }
    uLong stored = m_stream.total_out;
    if (stored > MAX_STORED_LENGTH) {
        error = "compressed block of " + std::to_string(stored) + " bytes exceeds " +
                std::to_string(MAX_STORED_LENGTH);
        return false;
    }
    out.resize(start + BLOCK_HEADER_SIZE + stored);
    StoreLE32(pHeader, DWORD(stored));
    // The check word comes from the reader's own Checksum16, so a package from this writer cannot
    // show a fault in it; MskWriterChecksumTest pins the words against worked values.
    StoreLE32(pHeader + 4, CPackageReader::Checksum16(reinterpret_cast<const BYTE*>(data), DWORD(size)));
    return true;
}

}  // namespace msk
