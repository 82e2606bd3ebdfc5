#include "msk/BlockVerifier.h"

#include <zlib.h>

#include <algorithm>

namespace msk {

namespace {

// A worker takes a batch of blocks at once, of several files when they are small, and reads
// their stored bytes itself, so that handing work between threads, and waking a sleeping one,
// is rare next to the work. A queued block holds only its place, so many may be in flight.
const size_t BATCH_BLOCKS = 128;
const size_t BLOCKS_PER_JOB = 2 * BATCH_BLOCKS;

// uncompress reports a stream that asks for a preset dictionary as damaged data: the FDICT bit of
// an otherwise sound zlib header tells the two apart.
bool NeedsDictionary(const std::string& stored)
{
    if (stored.size() < 2)
        return false;
    unsigned cmf = (unsigned char)stored[0];
    unsigned flg = (unsigned char)stored[1];
    return (cmf & 0x0F) == Z_DEFLATED && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) != 0;
}

// The verdict says only that a block failed; this reads it again to say why.
std::string WhyBlockFailed(const PackageFile& package, uint64_t offset)
{
    std::string header = package.ReadRaw(offset, BLOCK_HEADER_SIZE);
    if (header.size() < BLOCK_HEADER_SIZE)
        return "block header cut short by the end of the file";
    const BYTE* pHeader = reinterpret_cast<const BYTE*>(header.data());
    DWORD dwStored = LoadLE32(pHeader);
    DWORD dwCheck = LoadLE32(pHeader + 4);
    if (dwStored > MAX_STORED_LENGTH)
        return "stored length " + std::to_string(dwStored) + " exceeds " + std::to_string(MAX_STORED_LENGTH);
    std::string stored = package.ReadRaw(offset + BLOCK_HEADER_SIZE, dwStored);
    if (stored.size() < dwStored)
        return "stored bytes cut short by the end of the file (" + std::to_string(stored.size()) + " of " +
               std::to_string(dwStored) + ")";
    BYTE abDecoded[BLOCK_SIZE];
    uLongf decoded = sizeof abDecoded;
    int result = uncompress(abDecoded, &decoded, reinterpret_cast<const Bytef*>(stored.data()), dwStored);
    if (result == Z_BUF_ERROR)
        return "zlib stream cut short, or decodes to more than " + std::to_string(BLOCK_SIZE) + " bytes";
    if (result == Z_DATA_ERROR && NeedsDictionary(stored))
        return "zlib stream needs a preset dictionary";
    if (result != Z_OK)
        return std::string("zlib: ") + zError(result);
    UINT nCheck = CPackageReader::Checksum16(abDecoded, DWORD(decoded));
    if ((dwCheck & 0xFFFF) != nCheck)
        return "checksum " + Hex16(dwCheck) + ", expected " + Hex16(nCheck);
    return "cannot be read";
}

}  // namespace

// Blocks as ReadBlock would meet them, verified together on one thread.
struct BlockVerifier::Batch final : host::PoolJob {
    struct Block {
        BlockPlace place;
        bool bDecoded = false;      // decoded and verified
        DWORD dwLength = 0;         // the decoded length
    };
    const PackageFile& package;
    std::vector<Block> blocks;

    explicit Batch(const PackageFile& from) : package(from) {}
    void Run(size_t nThread) override;
};

// A file entry, how many of its blocks are queued, and how far judging them has come. Its
// queued blocks are the next ones in m_blocks once the files before it are judged.
struct BlockVerifier::File {
    uint32_t index = 0;             // the entry's place, for messages
    LONG offset = 0;
    std::u16string path;
    DWORD dwSize = 0;
    uint64_t nextOffset = 0;        // of the next block to queue
    uint64_t cToQueue = 0;          // blocks still to queue
    size_t cQueued = 0;
    uint32_t nJudged = 0;
    uint64_t total = 0;
};

BlockVerifier::BlockVerifier(const PackageFile& package, int jobs, const std::function<void(uint64_t)>& progress)
    : m_package(package), m_walk(package), m_progress(progress), m_nWindow(size_t(jobs) * BLOCKS_PER_JOB),
      m_open(std::make_unique<Batch>(package)), m_pool(jobs - 1)
{
}

BlockVerifier::~BlockVerifier() = default;

void BlockVerifier::AddFile()
{
    const CPackageReader& reader = m_package.Reader();
    File file;
    file.index = m_package.Index();
    file.offset = m_package.Offset();
    file.path = m_package.EntryPath();
    file.dwSize = reader.m_entry.dwSize;
    file.nextOffset = reader.m_dwFirstBlock;
    // A walk of the blocks ends at the first short one, and at the latest when full blocks have
    // passed dwSize: it never reads more than this many.
    file.cToQueue = uint64_t(file.dwSize) / BLOCK_SIZE + 1;
    m_files.push_back(std::move(file));
    // Judging may end the file before all of it is queued; it then leaves the queue, the last.
    while (!m_files.empty() && m_files.back().cToQueue > 0) {
        if (m_blocks.size() >= m_nWindow)
            JudgeFront();
        else
            QueueBlocks(m_files.back());
    }
}

uint64_t BlockVerifier::Finish()
{
    while (!m_files.empty())
        JudgeFront();
    return m_bytes;
}

void BlockVerifier::QueueBlocks(File& file)
{
    Batch::Block block;
    block.place = m_walk.At(file.nextOffset);
    --file.cToQueue;
    m_blocks.push_back(BlockRef{m_open.get(), m_open->blocks.size()});
    ++file.cQueued;
    m_open->blocks.push_back(block);
    file.nextOffset = block.place.End();
    // Judging stops at a block that cannot be read, so nothing behind it is queued.
    if (!block.place.bReadable)
        file.cToQueue = 0;
    if (m_open->blocks.size() >= BATCH_BLOCKS)
        Submit();
}

// Hands the batch being filled to the workers.
void BlockVerifier::Submit()
{
    if (m_open->blocks.empty())
        return;
    m_pool.Submit(*m_open);
    m_submitted.push_back(std::move(m_open));
    m_open = std::make_unique<Batch>(m_package);
}

// Judges the oldest queued block as the walk of its file's blocks would.
void BlockVerifier::JudgeFront()
{
    File& file = m_files.front();
    BlockRef ref = m_blocks.front();
    m_blocks.pop_front();
    --file.cQueued;
    const Batch::Block& block = Verified(ref.batch).blocks[ref.index];
    ++file.nJudged;
    if (!block.bDecoded)
        Fail(PlaceOf(file), "block " + std::to_string(file.nJudged) + " at offset " +
                                std::to_string(block.place.offset) + ": " +
                                WhyBlockFailed(m_package, block.place.offset));
    file.total += block.dwLength;
    if (file.total > file.dwSize)
        Fail(PlaceOf(file), "blocks decode to more than dwSize " + std::to_string(file.dwSize) + " bytes");
    m_progress(block.place.End());
    if (block.dwLength == BLOCK_SIZE)
        return;

    // The file's last block: the blocks queued behind it belong to no walk.
    if (file.total != file.dwSize)
        Fail(PlaceOf(file), "blocks decode to " + std::to_string(file.total) + " bytes, dwSize is " +
                                std::to_string(file.dwSize));
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + std::ptrdiff_t(file.cQueued));
    m_bytes += file.total;
    m_files.pop_front();
}

// The batch of a queued block once verified. The pool hands the batches back in the order queued;
// those that hold only blocks no walk reaches are passed. The walk's thread verifies batches
// itself rather than wait idle: with one job it is the only thread that verifies.
const BlockVerifier::Batch& BlockVerifier::Verified(Batch* batch)
{
    if (batch == m_open.get())
        Submit();
    while (m_judged.get() != batch) {
        m_pool.TakeOldest(host::WorkerPool::WhileRunning::Help);
        m_judged = std::move(m_submitted.front());
        m_submitted.pop_front();
    }
    return *m_judged;
}

// The place of a file's entry is made only for a message.
EntryPlace BlockVerifier::PlaceOf(const File& file)
{
    EntryPlace place;
    place.index = file.index;
    place.offset = file.offset;
    place.bRead = true;
    place.path = ShownEntryPath(file.path);
    return place;
}

// Reports the block fault judged; nothing queued is judged after it, also when the fault ends
// the walk, which then only passes it on.
void BlockVerifier::Fail(EntryPlace where, std::string why)
{
    m_pool.Stop();
    m_files.clear();
    m_blocks.clear();
    m_package.Invalid(where, why);
}

// ReadBlock's steps behind the header. The walk saw the stored bytes in the file; a file that
// shrank since fails the block here.
void BlockVerifier::Batch::Run(size_t)
{
    std::string stored;
    BYTE abDecoded[BLOCK_SIZE];
    for (Block& block : blocks) {
        const BlockPlace& place = block.place;
        if (!place.bReadable)
            continue;
        package.ReadRaw(place.offset + BLOCK_HEADER_SIZE, place.dwStored, stored);
        if (stored.size() < place.dwStored)
            continue;
        DWORD dwLength = sizeof abDecoded;
        block.bDecoded = CPackageReader::DecodeBlock(reinterpret_cast<const BYTE*>(stored.data()), place.dwStored,
                                                     place.dwCheck, abDecoded, &dwLength) != 0;
        block.dwLength = dwLength;
    }
}

}  // namespace msk
