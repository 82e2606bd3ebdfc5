/*
 * Turns package bytes into an editable PackageImage and back. ParseImage follows the next links
 * from the header, decodes each record with the blocks behind it, and lets PlaceEntries recover
 * the file order, gaps and trailer. WriteImage compresses the contents first, because the block
 * lengths decide the record offsets, then computes the links, bends those named by faults and
 * joins the pieces. The entries vector is in chain order while placement holds indexes in file
 * order, so placement must name each entry exactly once.
 */
#include "PackageImage.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "msk/BlockEncoder.h"
#include "msk/RecordEncoding.h"

namespace fuzz {

namespace {

// Enough entries for every path through the reader, few enough to keep a mutation quick.
const size_t MAX_ENTRIES = 256;
// Where the fields lie in an entry record.
const size_t PATH_POSITION = LINKS_SIZE;
const size_t ATTRIBUTES_POSITION = 268;
const size_t CREATION_POSITION = 272;
const size_t LAST_ACCESS_POSITION = 280;
const size_t LAST_WRITE_POSITION = 288;
const size_t SIZE_POSITION = 296;
const size_t RESERVED_POSITION = 300;
const size_t FLAGS_POSITION = 304;
// Unlike the positions above, this one counts from the start of the file.
const size_t FILE_COUNT_POSITION = HEADER_OFFSET + LINKS_SIZE;
const int MAX_LEVEL = 9;
// The bits lie in the upper 16 alone, so OR-ing them in keeps the low half of a check as it was.
const uint32_t CHECK_HIGH_HALF = 0x5A5A0000;

// A record or a file's blocks, as the parse found them in the file.
struct Span {
    // An index into the image's entries. The span covers the record and the blocks decoded behind
    // it, with nEnd exclusive.
    size_t nEntry;
    size_t nStart;
    size_t nEnd;
};

// The high half is stored first, each half little-endian: bytes 01 00 00 00 02 00 00 00 give
// 0x0000000100000002.
uint64_t LoadStoredTime(const uint8_t* p)
{
    return (uint64_t(LoadLE32(p)) << 32) | LoadLE32(p + 4);
}

// Decodes the blocks behind a file's record for as long as they decode; returns where the last
// good one ends.
size_t ParseBlocks(const uint8_t* data, size_t size, size_t nStart, std::string* pContents)
{
    std::vector<Bytef> decoded(BLOCK_SIZE);
    size_t nPos = nStart;
    while (nPos + BLOCK_HEADER_SIZE <= size) {
        uint32_t dwStored = LoadLE32(data + nPos);
        // The length is tested against the limit and the file's end before zlib reads the stream.
        // On a break nPos still points at the bad block, whose bytes then end up in a gap or the
        // trailer unless another span covers them.
        if (dwStored > MAX_STORED_LENGTH || nPos + BLOCK_HEADER_SIZE + dwStored > size)
            break;
        // uncompress() takes the capacity here and returns the decoded length in it. A stream that
        // decodes to more than BLOCK_SIZE fails and ends the contents. The check in the block
        // header is not compared.
        uLongf cbDecoded = BLOCK_SIZE;
        if (uncompress(decoded.data(), &cbDecoded, data + nPos + BLOCK_HEADER_SIZE, dwStored) != Z_OK)
            break;
        pContents->append(reinterpret_cast<const char*>(decoded.data()), cbDecoded);
        nPos += BLOCK_HEADER_SIZE + dwStored;
        // A block shorter than BLOCK_SIZE is the file's last, so whatever follows it is not read
        // as contents.
        if (cbDecoded < BLOCK_SIZE)
            break;
    }
    return nPos;
}

// The caller must have made sure that a whole record fits at nOffset. The end is passed back
// through pnEnd, behind the last decoded block for a file and behind the record for a folder.
ImageEntry ParseEntry(const uint8_t* data, size_t size, size_t nOffset, size_t* pnEnd)
{
    const uint8_t* p = data + nOffset;
    ImageEntry entry;
    for (size_t i = 0; i < PATH_UNITS; ++i) {
        char16_t ch = char16_t(p[PATH_POSITION + 2 * i] | (p[PATH_POSITION + 2 * i + 1] << 8));
        if (ch == 0)
            break;
        entry.path += ch;
    }
    entry.dwAttributes = LoadLE32(p + ATTRIBUTES_POSITION);
    entry.creation = LoadStoredTime(p + CREATION_POSITION);
    entry.lastAccess = LoadStoredTime(p + LAST_ACCESS_POSITION);
    entry.lastWrite = LoadStoredTime(p + LAST_WRITE_POSITION);
    uint32_t dwSize = LoadLE32(p + SIZE_POSITION);
    entry.dwReserved = LoadLE32(p + RESERVED_POSITION);
    entry.dwFlags = LoadLE32(p + FLAGS_POSITION);
    *pnEnd = nOffset + ENTRY_RECORD_SIZE;
    if (!entry.IsFolder())
        *pnEnd = ParseBlocks(data, size, *pnEnd, &entry.data);
    // Left unset while the stored size agrees, so that the written size follows later edits of the
    // contents. A folder that stores 5 keeps the 5 here.
    if (dwSize != (entry.IsFolder() ? 0 : entry.data.size()))
        entry.storedSize = dwSize;
    return entry;
}

// Orders the entries as they lie in the file; what lies between and behind them is kept as it
// is where the records do not overlap.
void PlaceEntries(const uint8_t* data, size_t size, std::vector<Span> spans, PackageImage* pImage)
{
    // Links may point into other records, so spans can overlap. Sorting by start lets one pass
    // find the bytes that no span covers.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.nStart < b.nStart; });
    size_t nEnd = HEADER_END;
    for (const Span& span : spans) {
        pImage->placement.push_back(span.nEntry);
        if (span.nStart > nEnd)
            pImage->entries[span.nEntry].gapBefore.assign(reinterpret_cast<const char*>(data) + nEnd,
                                                          span.nStart - nEnd);
        // The furthest end counts: after spans 1000 to 2000 and 1100 to 1500 it stays 2000, and a
        // record at 2100 gets a gap of 100 bytes.
        nEnd = std::max(nEnd, span.nEnd);
    }
    if (nEnd < size)
        pImage->trailer.assign(reinterpret_cast<const char*>(data) + nEnd, size - nEnd);
}

msk::BlockEncoder& Encoder(int nLevel)
{
    static std::unique_ptr<msk::BlockEncoder> encoders[MAX_LEVEL + 1];
    // Keeps the index within the table; a level of 12 uses the encoder for 9. An encoder is made
    // at the first use of its level and then kept.
    nLevel = std::clamp(nLevel, 0, MAX_LEVEL);
    if (!encoders[nLevel])
        encoders[nLevel] = std::make_unique<msk::BlockEncoder>(nLevel);
    return *encoders[nLevel];
}

// The four bytes must already be there, since nothing is appended.
void Patch32(std::string& bytes, size_t nPosition, uint32_t dw)
{
    StoreLE32(reinterpret_cast<BYTE*>(&bytes[nPosition]), dw);
}

uint32_t Load32(const std::string& bytes, size_t nPosition)
{
    return LoadLE32(reinterpret_cast<const BYTE*>(&bytes[nPosition]));
}

// One block of the decoded bytes, damaged as the fault says.
void WriteBlock(const std::string& plain, int nLevel, BlockFault fault, uint32_t uPick, std::string& out)
{
    size_t nStart = out.size();
    std::string error;
    // A block that cannot be encoded is cut off again and left out, and its fault with it.
    if (!Encoder(nLevel).Encode(plain.data(), plain.size(), out, error)) {
        out.resize(nStart);
        return;
    }
    size_t nStream = nStart + BLOCK_HEADER_SIZE;
    uint32_t dwStored = Load32(out, nStart);
    switch (fault) {
    case BlockFault::WrongCheck:
        // The mask keeps the high half zero: a check of 0xFFFF becomes 0, not 0x10000.
        Patch32(out, nStart + 4, (Load32(out, nStart + 4) + 1) & 0xFFFF);
        break;
    case BlockFault::CheckHighHalf:
        Patch32(out, nStart + 4, Load32(out, nStart + 4) | CHECK_HIGH_HALF);
        break;
    case BlockFault::TrailingBytes:
        // With uPick 18, three bytes of value 18 are added. The length is patched to include them,
        // so the next block is still found.
        out.append(1 + uPick % 16, char(uPick));
        Patch32(out, nStart, uint32_t(out.size() - nStream));
        break;
    case BlockFault::StoredTooLong:
        Patch32(out, nStart, MAX_STORED_LENGTH + 1 + uPick % 2);
        break;
    case BlockFault::StoredCut:
        // The byte goes along with the length. Lowering the length alone would make the reader
        // look for the next block one byte early.
        out.pop_back();
        Patch32(out, nStart, dwStored - 1);
        break;
    case BlockFault::StreamDamaged:
        // Flips a single bit: with uPick 10 and a stream of 100 bytes, bit 2 of byte 10. A zlib
        // stream is not empty, so the modulo has a divisor.
        out[nStream + uPick % dwStored] ^= char(1 << (uPick % 8));
        break;
    default:
        break;
    }
}

// A file's blocks: BLOCK_SIZE decoded bytes each, then a shorter last one, with the entry's
// fault in the block it names.
std::string WriteBlocks(const ImageEntry& entry)
{
    std::string out;
    size_t nBlocks = BlockCount(entry.data.size());
    // BlockCount() is at least 1, so a file without contents works here too.
    size_t nFaulty = entry.uFaultBlock % nBlocks;
    for (size_t n = 0; n < nBlocks; ++n) {
        BlockFault fault = n == nFaulty ? entry.fault : BlockFault::None;
        bool bLast = n + 1 == nBlocks;
        // Has an effect just when the picked block is the last; a file of one block is then left
        // with none.
        if (fault == BlockFault::MissingLastBlock && bLast)
            break;
        // For a size that is a multiple of BLOCK_SIZE the last round starts at the end of the
        // data, where substr() gives the empty closing block.
        std::string plain = entry.data.substr(n * BLOCK_SIZE, BLOCK_SIZE);
        if (fault == BlockFault::ShortFullBlock && !plain.empty())
            plain.pop_back();
        // Between 1 and 64 bytes too many: uFaultBlock 130 gives BLOCK_SIZE + 3.
        if (fault == BlockFault::OversizeBlock)
            plain.resize(BLOCK_SIZE + 1 + entry.uFaultBlock % 64, char(entry.uFaultBlock));
        WriteBlock(plain, entry.nLevel, fault, entry.uFaultBlock, out);
        if (fault == BlockFault::ExtraBlock && bLast)
            WriteBlock(entry.data.substr(0, BLOCK_SIZE / 2), entry.nLevel, BlockFault::None, 0, out);
    }
    return out;
}

std::string WriteRecord(const ImageEntry& entry, const RecordLinks& links)
{
    msk::EntryRecord record;
    // Leaves room for the terminator; the 128th unit of a full path is put in after encoding.
    record.path = entry.path.substr(0, PATH_UNITS - 1);
    record.attributes = entry.dwAttributes;
    record.creation = entry.creation;
    record.lastAccess = entry.lastAccess;
    record.lastWrite = entry.lastWrite;
    std::string bytes;
    msk::EncodeEntry(links, record, bytes);
    // A path of all PATH_UNITS units has no terminator.
    if (entry.path.size() >= PATH_UNITS) {
        char16_t ch = entry.path[PATH_UNITS - 1];
        bytes[PATH_POSITION + 2 * (PATH_UNITS - 1)] = char(ch & 0xFF);
        bytes[PATH_POSITION + 2 * (PATH_UNITS - 1) + 1] = char(ch >> 8);
    }
    uint32_t dwSize = entry.IsFolder() ? 0 : uint32_t(entry.data.size());
    // A stored size that was set wins over the length of the contents. The patches come after the
    // encoding so that they overwrite what it wrote.
    Patch32(bytes, SIZE_POSITION, entry.storedSize.value_or(dwSize));
    Patch32(bytes, RESERVED_POSITION, entry.dwReserved);
    Patch32(bytes, FLAGS_POSITION, entry.dwFlags);
    return bytes;
}

// Where a bent link points.
LONG FaultTarget(const LinkFault& fault, const std::vector<LONG>& offsets,
                 const std::vector<LONG>& firstBlocks, size_t nFileSize)
{
    size_t nRecords = offsets.size();
    // Index 0 is the header, so entry 2 has index 3.
    size_t nIndex = fault.nRecord < 0 ? 0 : size_t(fault.nRecord) + 1;   // in header-first order
    auto recordAt = [&](size_t n) { return n == 0 ? HEADER_OFFSET : offsets[n - 1]; };
    switch (fault.target) {
    case LinkTarget::Header:
        return HEADER_OFFSET;
    case LinkTarget::End:
        return LINK_END;
    case LinkTarget::Start:
        return LINK_START;
    case LinkTarget::Negative:
        return -1 - LONG(fault.uPick % 8) * 3;      // -1, -4, -7 ... never a sentinel
    case LinkTarget::Itself:
        return recordAt(nIndex);
    case LinkTarget::Earlier:
        // The record itself is among the choices: index 2 picks from 0, 1 and 2.
        return recordAt(fault.uPick % (nIndex + 1));
    case LinkTarget::Later:
        // With 5 entries and index 2 the choices are 2 to 5, the last being the final entry. The
        // index is at most nRecords, so the divisor is at least 1.
        return recordAt(nIndex + fault.uPick % (nRecords + 1 - nIndex));
    case LinkTarget::InsideRecord:
        return recordAt(fault.uPick % (nRecords + 1)) + 1 + LONG(fault.uPick % (ENTRY_RECORD_SIZE - 1));
    case LinkTarget::FirstBlock:
        return firstBlocks.empty() ? LONG(nFileSize) : firstBlocks[fault.uPick % firstBlocks.size()];
    case LinkTarget::NearEnd:
    default:
        // Less than a whole record remains from here to the end of the file.
        return LONG(nFileSize - fault.uPick % std::min<size_t>(nFileSize, ENTRY_RECORD_SIZE));
    }
}

}  // namespace

// The last block is shorter than BLOCK_SIZE: size 0 gives one empty block, BLOCK_SIZE gives two,
// the second empty.
size_t BlockCount(size_t nSize)
{
    return nSize / BLOCK_SIZE + 1;
}

bool ParseImage(const uint8_t* data, size_t size, PackageImage* pImage)
{
    // The size is tested first, as the magic and the header's fields are then read without another
    // check.
    if (size < HEADER_END || !std::equal(PACKAGE_MAGIC, PACKAGE_MAGIC + sizeof PACKAGE_MAGIC, data))
        return false;
    pImage->dwFileCount = LoadLE32(data + FILE_COUNT_POSITION);
    std::vector<Span> spans;
    std::vector<LONG> visited;
    LONG lNext = LONG(LoadLE32(data + HEADER_OFFSET + msk::LINK_NEXT_POSITION));
    // A negative link ends the walk before it is cast to size_t. A link seen before ends it too,
    // but one into the middle of an earlier record is followed.
    while (lNext >= 0 && size_t(lNext) + ENTRY_RECORD_SIZE <= size && pImage->entries.size() < MAX_ENTRIES &&
           std::find(visited.begin(), visited.end(), lNext) == visited.end()) {
        visited.push_back(lNext);
        size_t nEnd = 0;
        pImage->entries.push_back(ParseEntry(data, size, size_t(lNext), &nEnd));
        spans.push_back(Span{pImage->entries.size() - 1, size_t(lNext), nEnd});
        // The previous and own links are not kept, so WriteImage computes them anew and irregular
        // ones in the input are lost.
        lNext = LONG(LoadLE32(data + lNext + msk::LINK_NEXT_POSITION));
    }
    PlaceEntries(data, size, spans, pImage);
    return true;
}

std::string WriteImage(const PackageImage& image)
{
    size_t nEntries = image.entries.size();
    std::vector<std::string> blocks(nEntries);
    for (size_t n = 0; n < nEntries; ++n) {
        // A folder gets no blocks even if its entry still holds contents from when it was a file.
        if (!image.entries[n].IsFolder())
            blocks[n] = WriteBlocks(image.entries[n]);
    }

    // Every entry's place, then its links: the chain order is that of entries.
    std::vector<LONG> offsets(nEntries);
    std::vector<LONG> firstBlocks;
    size_t nPos = HEADER_END;
    // This walk and the one that joins the pieces must add gap, record and blocks in the same
    // order, or the offsets would not match the bytes.
    for (size_t n : image.placement) {
        nPos += image.entries[n].gapBefore.size();
        offsets[n] = LONG(nPos);
        nPos += ENTRY_RECORD_SIZE;
        if (!blocks[n].empty())
            firstBlocks.push_back(LONG(nPos));
        nPos += blocks[n].size();
    }
    size_t nFileSize = nPos + image.trailer.size();

    std::vector<RecordLinks> links(nEntries + 1);     // the header first
    links[0] = RecordLinks{LINK_START, HEADER_OFFSET, nEntries > 0 ? offsets[0] : LINK_END};
    for (size_t n = 0; n < nEntries; ++n) {
        links[n + 1] = RecordLinks{n == 0 ? HEADER_OFFSET : offsets[n - 1], offsets[n],
                                   n + 1 < nEntries ? offsets[n + 1] : LINK_END};
    }
    // Faults come after the regular links, so they overwrite finished values. If two name the same
    // field, the later one wins.
    for (const LinkFault& fault : image.linkFaults) {
        // Entries may have gone since the fault was made. The comparison is signed so that -1, the
        // header, passes.
        if (fault.nRecord >= int(nEntries))
            continue;
        RecordLinks& bent = links[size_t(fault.nRecord + 1)];
        LONG lTarget = FaultTarget(fault, offsets, firstBlocks, nFileSize);
        if (fault.field == LinkField::Prev)
            bent.lPrev = lTarget;
        else if (fault.field == LinkField::Self)
            bent.lSelf = lTarget;
        else
            bent.lNext = lTarget;
    }

    std::string out = msk::EncodeHeader(links[0].lNext, image.dwFileCount);
    // EncodeHeader() takes just the next link and the count, so the other two links, possibly
    // bent, are patched in.
    Patch32(out, HEADER_OFFSET, uint32_t(links[0].lPrev));
    Patch32(out, HEADER_OFFSET + 4, uint32_t(links[0].lSelf));
    for (size_t n : image.placement) {
        out += image.entries[n].gapBefore;
        out += WriteRecord(image.entries[n], links[n + 1]);
        out += blocks[n];
    }
    return out + image.trailer;
}

}  // namespace fuzz
