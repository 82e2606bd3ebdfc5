#include "msk/DecodeAhead.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/HostFile.h"
#include "host/ThreadStart.h"
#include "msk/RecordEncoding.h"
#include "platform/HostedDevice.h"

namespace msk {

namespace {

// Blocks found ahead of the extraction, in runs; each holds its stored and decoded bytes, so this
// bounds the memory (about 18 KiB a block). Threads hand blocks over a run at a time, and the
// finder refills the window once it is half empty, so that waking a thread or waiting for a
// lock, which cost more than decoding a block, is rare. Twice these took 3 % less time and
// 1.3 MiB more memory.
const size_t RUN_BLOCKS = 8;
const size_t WINDOW_RUNS = 4;

// Where an entry record holds its size and flags: dwSize, dwReserved and dwFlags end it.
const size_t ENTRY_SIZE_AT = ENTRY_RECORD_SIZE - 12;
const size_t ENTRY_FLAGS_AT = ENTRY_RECORD_SIZE - 4;

// The top descriptor slot below this is the finder's own, where the host's limit allows it.
const int OWN_SLOTS_BELOW = 1024;

int ReopenAboveTheDevice(int fd)
{
    return host::ReopenHigh(fd, OWN_SLOTS_BELOW);
}

const int MOST_DEFAULT_DECODERS = 2;

struct Block {
    std::string stored;
    BYTE abDecoded[BLOCK_SIZE];
    DWORD cbDecoded = 0;
    int nResult = Z_OK;
};

}  // namespace

// Blocks that follow each other in the extraction's reads, decoded together on one thread.
struct DecodeAhead::BlockRun final : host::PoolJob {
    Block blocks[RUN_BLOCKS];
    size_t cBlocks = 0;

    void Run(size_t) override
    {
        for (size_t i = 0; i < cBlocks; ++i) {
            Block& block = blocks[i];
            block.cbDecoded = BLOCK_SIZE;
            block.nResult = decoder::DecodeBlockNow(block.abDecoded, &block.cbDecoded,
                                                    reinterpret_cast<const BYTE*>(block.stored.data()),
                                                    DWORD(block.stored.size()));
        }
    }
};

DecodeAhead::DecodeAhead(int hostFd, int jobs) : m_hostFd(hostFd), m_pool(jobs)
{
    Start();
    decoder::SetDecodedAhead(this);
}

DecodeAhead::DecodeAhead(int deviceFd, int jobs, FromDevice) : m_hostFd(deviceFd), m_bReopen(true), m_pool(jobs)
{
    Start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_reopened.wait(lock, [this] { return m_bReopened || m_finder.empty(); });
    lock.unlock();
    decoder::SetDecodedAhead(this);
}

// Without a worker or the finder nothing is decoded ahead: the extraction decodes every block.
void DecodeAhead::Start()
{
    if (m_pool.Workers() == 0 || host::StartThreads(m_finder, 1, [this] { Find(); }) == 0)
        m_pool.Stop();
}

DecodeAhead::~DecodeAhead()
{
    decoder::SetDecodedAhead(nullptr);
    m_pool.Stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleasing = true;
        GiveBackTaken();
    }
    m_released.notify_one();
    for (std::thread& finder : m_finder)
        finder.join();
}

// The extraction reads the blocks in the order found, each with the capacity of a whole block.
bool DecodeAhead::Take(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource, int* pnResult)
{
    if ((m_pTaken == nullptr || m_nNextTaken == m_pTaken->cBlocks) && !TakeRun())
        return false;
    const Block& block = m_pTaken->blocks[m_nNextTaken++];
    if (*pcbDest != BLOCK_SIZE || block.stored.size() != cbSource ||
        memcmp(block.stored.data(), pSource, cbSource) != 0) {
        // Not the block planned: the extraction has left the plan, and decodes on its own.
        m_nNextTaken = m_pTaken->cBlocks;
        m_pool.Stop();
        return false;
    }
    *pnResult = block.nResult;
    if (block.nResult == Z_OK) {
        memcpy(pDest, block.abDecoded, block.cbDecoded);
        *pcbDest = block.cbDecoded;
    }
    return true;
}

// Gives the run served before back to be used again and takes the next one, decoded; false when
// there is none to come. A run that no worker has begun, the extraction decodes itself rather
// than wait for one to be given a core.
bool DecodeAhead::TakeRun()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        GiveBackTaken();
    }
    m_pTaken = static_cast<BlockRun*>(m_pool.TakeOldest(host::WorkerPool::WhileRunning::Wait));
    return m_pTaken != nullptr;
}

// Walks the records as the creation walk does, from the header along each lNext, as many steps
// at most as the file can hold records; a record that cannot be read ends it.
void DecodeAhead::Find()
{
    int hostFd = m_hostFd;
    if (m_bReopen) {
        hostFd = ReopenAboveTheDevice(m_hostFd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReopened = true;
        m_reopened.notify_one();
    }
    BlockWalk walk(hostFd);
    BlockRun* run = nullptr;
    size_t cbRead = 0;
    const char* pHeader = walk.Read(0, HEADER_OFFSET + LINKS_SIZE, cbRead);
    bool bGoOn = cbRead == HEADER_OFFSET + LINKS_SIZE;
    LONG lNext = bGoOn ? LONG(LoadLE32(reinterpret_cast<const BYTE*>(pHeader) + HEADER_OFFSET + LINK_NEXT_POSITION)) : LINK_END;
    for (uint64_t nSteps = walk.Size() / LINKS_SIZE + 1; bGoOn && lNext >= 0 && nSteps > 0 && !m_pool.Stopping();
         --nSteps) {
        const BYTE* pRecord = reinterpret_cast<const BYTE*>(walk.Read(uint64_t(lNext), ENTRY_RECORD_SIZE, cbRead));
        if (cbRead < ENTRY_RECORD_SIZE)
            break;
        uint64_t firstBlock = uint64_t(lNext) + ENTRY_RECORD_SIZE;
        DWORD dwSize = LoadLE32(pRecord + ENTRY_SIZE_AT);
        bool bFolder = (LoadLE32(pRecord + ENTRY_FLAGS_AT) & ENTRY_FOLDER) != 0;
        lNext = LONG(LoadLE32(pRecord + LINK_NEXT_POSITION));
        if (!bFolder)
            bGoOn = FindFileBlocks(walk, firstBlock, dwSize, run);
    }
    if (bGoOn && run != nullptr)
        Queue(*run);
    m_pool.Close();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The blocks are released here once no worker holds one, not by the extraction's thread,
    // whose calls stay its own.
    m_released.wait(lock, [this] { return m_bReleasing; });
    m_spare.clear();
    m_runs.clear();
    if (m_bReopen && hostFd >= 0)
        close(hostFd);
}

// Walks a file's blocks as ReadBlock walks them: they end at the latest when full blocks have
// passed its size, and nothing lies behind a block that cannot be read. False when stopping.
bool DecodeAhead::FindFileBlocks(BlockWalk& walk, uint64_t offset, DWORD dwSize, BlockRun*& run)
{
    for (uint64_t n = uint64_t(dwSize) / BLOCK_SIZE + 1; n > 0; --n) {
        BlockPlace place = walk.At(offset);
        if (!place.bReadable)
            return true;
        if (run == nullptr)
            run = NewRun();
        run->blocks[run->cBlocks++].stored.assign(place.pStored, place.dwStored);
        if (run->cBlocks == RUN_BLOCKS) {
            if (!Queue(*run))
                return false;
            run = nullptr;
        }
        offset = place.End();
    }
    return true;
}

// Hands the run the extraction has served from to the spare ones, for the finder to use again or
// to free; m_mutex is held.
void DecodeAhead::GiveBackTaken()
{
    if (m_pTaken != nullptr)
        m_spare.push_back(m_pTaken);
    m_pTaken = nullptr;
    m_nNextTaken = 0;
}

// A run from those given back, or a new one.
DecodeAhead::BlockRun* DecodeAhead::NewRun()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
            BlockRun* run = m_spare.back();
            m_spare.pop_back();
            run->cBlocks = 0;
            return run;
        }
    }
    m_runs.push_back(std::make_unique<BlockRun>());
    return m_runs.back().get();
}

// Hands the run found to the decoders once there is room in the window; false when stopping.
bool DecodeAhead::Queue(BlockRun& run)
{
    if (!m_pool.WaitForRoom(WINDOW_RUNS))
        return false;
    m_pool.Submit(run);
    return true;
}

int DefaultDecoders()
{
    // The host's own count, not msk's AllCores: the updater links this file, and NumberOption
    // would bring msk's command line, every verb and libcrypto into it.
    return std::min(host::UsableCores(), MOST_DEFAULT_DECODERS);
}

DecodeAheadWhenOpened::DecodeAheadWhenOpened(const std::u16string& devicePath, int decoders)
{
    if (decoders < 2)
        return;
    HostedDevice::SetOpenSpy([this, devicePath, decoders](const std::u16string& path, int hostFd) {
        if (path != devicePath)
            return;
        m_ahead.reset();
        m_ahead = std::make_unique<DecodeAhead>(hostFd, decoders, DecodeAhead::FromDevice::Reopened);
    });
}

DecodeAheadWhenOpened::~DecodeAheadWhenOpened()
{
    HostedDevice::SetOpenSpy(nullptr);
    m_ahead.reset();
}

}  // namespace msk
