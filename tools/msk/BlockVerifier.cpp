#include "msk/BlockVerifier.h"

#include <zlib.h>

#include <algorithm>

namespace msk {

namespace {

// Blocks handed to a worker at once, and runs queued per worker: enough ahead to keep every
// worker busy while the walk reads records, few enough to keep the stored bytes in flight small.
const size_t BLOCKS_PER_RUN = 4;
const size_t RUNS_PER_JOB = 2;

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

// Consecutive blocks of one file, read with one call and verified by one worker, so that
// handing work between threads costs little next to decoding it.
struct BlockVerifier::Run {
    struct Block {
        size_t at = 0;              // of its header in bytes
        DWORD dwStored = 0;
        DWORD dwCheck = 0;
        bool bReadable = false;     // its header and stored bytes were read, the length within bounds
        bool bDecoded = false;      // decoded and verified
        DWORD dwLength = 0;         // the decoded length
    };
    uint64_t offset = 0;            // of the first block
    std::string bytes;              // the package from offset on
    std::vector<Block> blocks;
    bool bCancelled = false;        // its file ended before it: nobody will judge it
    bool bDone = false;
};

// A file entry's runs in chain order, and how far judging its blocks has come.
struct BlockVerifier::File {
    std::string where;              // the entry, for messages
    DWORD dwSize = 0;
    uint64_t nextOffset = 0;        // of the next block to queue
    uint64_t cToQueue = 0;          // blocks still to queue
    std::deque<std::shared_ptr<Run>> runs;
    size_t nInRun = 0;              // the next block to judge in the first run
    uint32_t nJudged = 0;
    uint64_t total = 0;
};

BlockVerifier::BlockVerifier(const PackageFile& package, int jobs, const std::function<void(uint64_t)>& progress)
    : m_package(package), m_progress(progress), m_nWindow(size_t(jobs) * RUNS_PER_JOB * BLOCKS_PER_RUN)
{
    for (int i = 1; i < jobs; ++i)
        m_workers.emplace_back([this] { Work(); });
}

BlockVerifier::~BlockVerifier()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_work.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void BlockVerifier::AddFile()
{
    const CPackageReader& reader = m_package.Reader();
    File file;
    file.where = m_package.Where();
    file.dwSize = reader.m_entry.dwSize;
    file.nextOffset = reader.m_dwFirstBlock;
    // A walk of the blocks ends at the first short one, and at the latest when full blocks have
    // passed dwSize: it never reads more than this many.
    file.cToQueue = uint64_t(file.dwSize) / BLOCK_SIZE + 1;
    m_files.push_back(std::move(file));
    // Judging may end the file before all of it is queued; it then leaves the queue, the last.
    while (!m_files.empty() && m_files.back().cToQueue > 0) {
        if (m_cQueued >= m_nWindow)
            JudgeFront();
        else
            QueueRun(m_files.back());
    }
}

uint64_t BlockVerifier::Finish()
{
    while (!m_files.empty())
        JudgeFront();
    return m_bytes;
}

// Reads room for the run's blocks at their largest; a shorter read means the end of the file,
// where a block cut short cannot be read, as ReadBlock finds too.
void BlockVerifier::QueueRun(File& file)
{
    auto run = std::make_shared<Run>();
    run->offset = file.nextOffset;
    size_t cBlocks = size_t(std::min<uint64_t>(file.cToQueue, BLOCKS_PER_RUN));
    run->bytes = m_package.ReadRaw(run->offset, cBlocks * (BLOCK_HEADER_SIZE + MAX_STORED_LENGTH));
    size_t at = 0;
    while (run->blocks.size() < cBlocks) {
        Run::Block block;
        block.at = at;
        --file.cToQueue;
        // ReadBlock takes the offset as a signed 32-bit value and refuses a negative one.
        bool bOffsetValid = run->offset + at <= uint64_t(INT32_MAX);
        if (bOffsetValid && at + BLOCK_HEADER_SIZE <= run->bytes.size()) {
            const BYTE* pHeader = reinterpret_cast<const BYTE*>(run->bytes.data() + at);
            block.dwStored = LoadLE32(pHeader);
            block.dwCheck = LoadLE32(pHeader + 4);
            block.bReadable = block.dwStored <= MAX_STORED_LENGTH &&
                              at + BLOCK_HEADER_SIZE + block.dwStored <= run->bytes.size();
        }
        run->blocks.push_back(block);
        if (!block.bReadable) {
            // Judging stops at this block, so nothing behind it is queued.
            file.cToQueue = 0;
            break;
        }
        at += BLOCK_HEADER_SIZE + block.dwStored;
    }
    file.nextOffset = run->offset + at;
    m_cQueued += run->blocks.size();
    file.runs.push_back(run);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(run));
    m_work.notify_one();
}

// Judges the oldest queued block as the walk of its file's blocks would.
void BlockVerifier::JudgeFront()
{
    File& file = m_files.front();
    std::shared_ptr<Run> pRun = file.runs.front();     // kept while its block is judged
    const Run& run = *pRun;
    WaitFor(run);
    const Run::Block& block = run.blocks[file.nInRun];
    uint64_t offset = run.offset + block.at;
    ++file.nJudged;
    if (!block.bDecoded)
        Fail(file.where + ": block " + std::to_string(file.nJudged) + " at offset " + std::to_string(offset),
                          WhyBlockFailed(m_package, offset));
    file.total += block.dwLength;
    if (file.total > file.dwSize)
        Fail(file.where, "blocks decode to more than dwSize " + std::to_string(file.dwSize) + " bytes");
    m_progress(offset + BLOCK_HEADER_SIZE + block.dwStored);
    --m_cQueued;
    if (++file.nInRun == run.blocks.size()) {
        file.runs.pop_front();
        file.nInRun = 0;
    }
    if (block.dwLength == BLOCK_SIZE)
        return;

    // The file's last block: the blocks queued behind it belong to no walk.
    if (file.total != file.dwSize)
        Fail(file.where, "blocks decode to " + std::to_string(file.total) + " bytes, dwSize is " +
                                          std::to_string(file.dwSize));
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < file.runs.size(); ++i) {
        file.runs[i]->bCancelled = true;
        m_cQueued -= file.runs[i]->blocks.size() - (i == 0 ? file.nInRun : 0);
    }
    file.cToQueue = 0;
    m_bytes += file.total;
    m_files.pop_front();
}

// The walk's thread verifies queued runs itself rather than wait idle: with one job it is the
// only thread that verifies.
void BlockVerifier::WaitFor(const Run& run)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!run.bDone) {
        if (m_pending.empty()) {
            m_done.wait(lock);
            continue;
        }
        VerifyNext(lock);
    }
}

// Reports the block fault judged; nothing queued is judged after it, also when the fault ends
// the walk, which then only passes it on.
void BlockVerifier::Fail(std::string where, std::string why)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.clear();
    }
    m_files.clear();
    m_cQueued = 0;
    m_package.Invalid(where, why);
}

void BlockVerifier::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_bStopping || !m_pending.empty(); });
        if (m_bStopping)
            return;
        VerifyNext(lock);
    }
}

// Takes the oldest pending run and verifies it unlocked.
void BlockVerifier::VerifyNext(std::unique_lock<std::mutex>& lock)
{
    std::shared_ptr<Run> run = std::move(m_pending.front());
    m_pending.pop_front();
    if (run->bCancelled)
        return;
    lock.unlock();
    Verify(*run);
    lock.lock();
    run->bDone = true;
    m_done.notify_one();
}

// ReadBlock's steps behind the header, block by block, up to the block that ends the walk.
void BlockVerifier::Verify(Run& run)
{
    BYTE abDecoded[BLOCK_SIZE];
    for (Run::Block& block : run.blocks) {
        if (!block.bReadable)
            return;
        DWORD dwLength = sizeof abDecoded;
        const BYTE* pStored = reinterpret_cast<const BYTE*>(run.bytes.data() + block.at + BLOCK_HEADER_SIZE);
        block.bDecoded = CPackageReader::DecodeBlock(pStored, block.dwStored, block.dwCheck, abDecoded, &dwLength) != 0;
        block.dwLength = dwLength;
        if (!block.bDecoded || dwLength < BLOCK_SIZE)
            return;
    }
}

}  // namespace msk
