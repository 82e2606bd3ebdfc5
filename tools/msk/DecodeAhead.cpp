#include "msk/DecodeAhead.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/HostFile.h"
#include "msk/RecordEncoding.h"
#include "msk/ThreadStart.h"
#include "platform/HostedDevice.h"

namespace msk {

namespace {

// Blocks found ahead of the extraction; each holds its stored and decoded bytes, so this bounds
// the memory (about 18 KiB a block). Threads hand blocks over in runs, and the finder refills the
// window once it is half empty, so that waking a thread or waiting for a lock, which cost more
// than decoding a block, is rare. Twice these took 3 % less time and 1.3 MiB more memory.
const size_t WINDOW_BLOCKS = 32;
const size_t FIND_RUN = 8;
const size_t DECODE_RUN = 8;
const size_t TAKE_RUN = 8;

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

}  // namespace

struct DecodeAhead::Block {
    std::string stored;
    BYTE abDecoded[BLOCK_SIZE];
    DWORD cbDecoded = 0;
    int nResult = Z_OK;
    bool bDone = false;
};

DecodeAhead::DecodeAhead(int hostFd, int jobs) : m_hostFd(hostFd)
{
    Start(jobs);
    decoder::SetDecodedAhead(this);
}

DecodeAhead::DecodeAhead(int deviceFd, int jobs, FromDevice) : m_hostFd(deviceFd), m_bReopen(true)
{
    Start(jobs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_reopened.wait(lock, [this] { return m_bReopened || m_finder.empty(); });
    lock.unlock();
    decoder::SetDecodedAhead(this);
}

// Without a worker or the finder nothing is decoded ahead: the extraction decodes every block.
void DecodeAhead::Start(int jobs)
{
    if (StartThreads(m_workers, jobs, [this] { Work(); }) == 0 || StartThreads(m_finder, 1, [this] { Find(); }) == 0)
        Stop();
}

DecodeAhead::~DecodeAhead()
{
    decoder::SetDecodedAhead(nullptr);
    Stop();
    for (std::thread& worker : m_workers)
        worker.join();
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
    if (m_nNextTaken == m_taken.size() && !TakeRun())
        return false;
    const Block& block = *m_taken[m_nNextTaken++];
    if (*pcbDest != BLOCK_SIZE || block.stored.size() != cbSource ||
        memcmp(block.stored.data(), pSource, cbSource) != 0) {
        // Not the block planned: the extraction has left the plan, and decodes on its own.
        m_nNextTaken = m_taken.size();
        Stop();
        return false;
    }
    *pnResult = block.nResult;
    if (block.nResult == Z_OK) {
        memcpy(pDest, block.abDecoded, block.cbDecoded);
        *pcbDest = block.cbDecoded;
    }
    return true;
}

// Gives the blocks taken before back to be used again and takes the decoded ones at the front
// of the window, at least one; false when there are none to come. A front run that no worker
// has begun, the extraction decodes itself rather than wait for one to be given a core.
bool DecodeAhead::TakeRun()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    GiveBackTaken();
    for (;;) {
        if (m_bStopping || (m_blocks.empty() && m_bAllFound))
            return false;
        if (!m_blocks.empty() && m_blocks.front()->bDone)
            break;
        if (!m_blocks.empty() && m_nFirstUndecoded == 0)
            DecodeRun(lock);
        else
            m_ready.wait(lock);
    }
    while (m_taken.size() < TAKE_RUN && !m_blocks.empty() && m_blocks.front()->bDone) {
        m_taken.push_back(std::move(m_blocks.front()));
        m_blocks.pop_front();
        --m_nFirstUndecoded;
    }
    if (m_blocks.size() <= WINDOW_BLOCKS / 2)
        m_room.notify_one();
    return true;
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
    std::vector<std::unique_ptr<Block>> found;
    size_t cbRead = 0;
    const char* pHeader = walk.Read(0, HEADER_OFFSET + LINKS_SIZE, cbRead);
    bool bGoOn = cbRead == HEADER_OFFSET + LINKS_SIZE;
    LONG lNext = bGoOn ? LONG(LoadLE32(reinterpret_cast<const BYTE*>(pHeader) + HEADER_OFFSET + LINK_NEXT_POSITION)) : LINK_END;
    for (uint64_t nSteps = walk.Size() / LINKS_SIZE + 1; bGoOn && lNext >= 0 && nSteps > 0 && !Stopping(); --nSteps) {
        const BYTE* pRecord = reinterpret_cast<const BYTE*>(walk.Read(uint64_t(lNext), ENTRY_RECORD_SIZE, cbRead));
        if (cbRead < ENTRY_RECORD_SIZE)
            break;
        uint64_t firstBlock = uint64_t(lNext) + ENTRY_RECORD_SIZE;
        DWORD dwSize = LoadLE32(pRecord + ENTRY_SIZE_AT);
        bool bFolder = (LoadLE32(pRecord + ENTRY_FLAGS_AT) & ENTRY_FOLDER) != 0;
        lNext = LONG(LoadLE32(pRecord + LINK_NEXT_POSITION));
        if (!bFolder)
            bGoOn = FindFileBlocks(walk, firstBlock, dwSize, found);
    }
    if (bGoOn)
        Queue(found);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bAllFound = true;
    m_ready.notify_one();
    // The blocks are released here once no worker holds one, not by the extraction's thread,
    // whose calls stay its own.
    m_released.wait(lock, [this] { return m_bReleasing; });
    m_blocks.clear();
    m_spare.clear();
    m_found.clear();
    if (m_bReopen && hostFd >= 0)
        close(hostFd);
}

// Walks a file's blocks as ReadBlock walks them: they end at the latest when full blocks have
// passed its size, and nothing lies behind a block that cannot be read. False when stopping.
bool DecodeAhead::FindFileBlocks(BlockWalk& walk, uint64_t offset, DWORD dwSize,
                                 std::vector<std::unique_ptr<Block>>& found)
{
    for (uint64_t n = uint64_t(dwSize) / BLOCK_SIZE + 1; n > 0; --n) {
        BlockPlace place = walk.At(offset);
        if (!place.bReadable)
            return true;
        std::unique_ptr<Block> block = NewBlock();
        block->stored.assign(place.pStored, place.dwStored);
        found.push_back(std::move(block));
        if (found.size() == FIND_RUN && !Queue(found))
            return false;
        offset = place.End();
    }
    return true;
}

// Hands the blocks the extraction has taken to the spare ones, for the finder to use again or to
// free; m_mutex is held.
void DecodeAhead::GiveBackTaken()
{
    for (std::unique_ptr<Block>& block : m_taken)
        m_spare.push_back(std::move(block));
    m_taken.clear();
    m_nNextTaken = 0;
}

// A block from those given back, or a new one; the finder's own, taken a run at a time.
std::unique_ptr<DecodeAhead::Block> DecodeAhead::NewBlock()
{
    if (m_found.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (m_found.size() < FIND_RUN && !m_spare.empty()) {
            m_found.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
        }
    }
    if (m_found.empty())
        return std::make_unique<Block>();
    std::unique_ptr<Block> block = std::move(m_found.back());
    m_found.pop_back();
    block->bDone = false;
    return block;
}

// Moves the blocks found into the window once there is room; false when stopping.
bool DecodeAhead::Queue(std::vector<std::unique_ptr<Block>>& found)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_blocks.size() + found.size() > WINDOW_BLOCKS)
        m_room.wait(lock, [this] { return m_bStopping || m_blocks.size() <= WINDOW_BLOCKS / 2; });
    if (m_bStopping)
        return false;
    for (std::unique_ptr<Block>& block : found)
        m_blocks.push_back(std::move(block));
    // A worker for each run of blocks, and the extraction, which may be waiting for any.
    for (size_t i = 0; i < found.size(); i += DECODE_RUN)
        m_work.notify_one();
    m_ready.notify_one();
    found.clear();
    return true;
}

void DecodeAhead::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_bStopping || m_nFirstUndecoded < m_blocks.size(); });
        if (m_bStopping)
            return;
        DecodeRun(lock);
    }
}

// Decodes the next run of blocks no thread has begun, with m_mutex, held by lock, left while it
// decodes.
void DecodeAhead::DecodeRun(std::unique_lock<std::mutex>& lock)
{
    Block* run[DECODE_RUN];
    size_t cRun = 0;
    while (cRun < DECODE_RUN && m_nFirstUndecoded < m_blocks.size())
        run[cRun++] = m_blocks[m_nFirstUndecoded++].get();
    lock.unlock();
    for (size_t i = 0; i < cRun; ++i) {
        Block& block = *run[i];
        block.cbDecoded = BLOCK_SIZE;
        block.nResult = decoder::DecodeBlockNow(block.abDecoded, &block.cbDecoded,
                                                reinterpret_cast<const BYTE*>(block.stored.data()),
                                                DWORD(block.stored.size()));
    }
    lock.lock();
    for (size_t i = 0; i < cRun; ++i)
        run[i]->bDone = true;
    m_ready.notify_one();
}

bool DecodeAhead::Stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStopping;
}

void DecodeAhead::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopping = true;
    m_work.notify_all();
    m_room.notify_all();
    m_ready.notify_all();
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
