#include "msk/BlockPipeline.h"

#include <unistd.h>

#include <new>

#include "msk/Failure.h"
#include "msk/RegularFile.h"
#include "msk/ThreadStart.h"

namespace msk {

namespace {

// Enough runs ahead to keep every worker busy while the submitter writes.
const size_t ITEMS_PER_JOB = 4;

// Reads exactly the size the tree's scan saw, so that a file changed meanwhile cannot give its
// record a size its blocks do not have; and a file rewritten meanwhile at the same size, whose
// times tell it, cannot mix its old contents with its new ones.
bool ReadRun(PipelineItem& item)
{
    std::string notRegular;
    int fd = OpenRegularFile(item.hostPath, Links::Refuse, notRegular);
    if (fd < 0) {
        item.error = notRegular.empty() ? "cannot open: " + SystemReason()
                                        : "was replaced by " + notRegular + " while it was packed";
        return false;
    }
    item.data.resize(item.hostLength);
    size_t got = 0;
    while (got < item.hostLength) {
        long long n = host::ReadAt(fd, &item.data[got], item.hostLength - got, item.hostOffset + got);
        if (n <= 0) {
            item.error = n < 0 ? "cannot read: " + SystemReason()
                               : std::string("the file shrank while it was packed");
            close(fd);
            return false;
        }
        got += size_t(n);
    }
    char extra;
    bool grew = item.endsFile && host::ReadAt(fd, &extra, 1, item.hostOffset + got) > 0;
    host::FileStamp stamp;
    bool changed = !grew && (!host::StampOf(fd, &stamp) || !(stamp == item.hostStamp));
    close(fd);
    if (grew)
        item.error = "the file grew while it was packed";
    if (changed)
        item.error = "the file changed while it was packed (its size or times are not those it had)";
    return !grew && !changed;
}

// The run's blocks, one after another: its whole blocks, then the file's last block when the
// run ends the file.
bool EncodeRun(PipelineItem& item, BlockEncoder& encoder)
{
    size_t offset = 0;
    for (; offset + BLOCK_SIZE <= item.data.size(); offset += BLOCK_SIZE) {
        if (!encoder.Encode(item.data.data() + offset, BLOCK_SIZE, item.encoded, item.error))
            return false;
    }
    return !item.endsFile ||
           encoder.Encode(item.data.data() + offset, item.data.size() - offset, item.encoded, item.error);
}

}  // namespace

BlockPipeline::BlockPipeline(int jobs, int level, std::function<void(PipelineItem&)> deliver)
    : m_nLevel(level), m_nWindow(size_t(jobs) * ITEMS_PER_JOB), m_deliver(std::move(deliver))
{
    if (StartThreads(m_workers, jobs, [this] { Work(); }) == 0)
        m_pOwnEncoder = std::make_unique<BlockEncoder>(m_nLevel);
}

BlockPipeline::~BlockPipeline()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_work.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

// Only the submitting thread takes and returns spare items, so they need no lock.
std::unique_ptr<PipelineItem> BlockPipeline::NewItem()
{
    if (m_spare.empty())
        return std::make_unique<PipelineItem>();
    std::unique_ptr<PipelineItem> item = std::move(m_spare.back());
    m_spare.pop_back();
    return item;
}

void BlockPipeline::Submit(std::unique_ptr<PipelineItem> item)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_items.size() >= m_nWindow)
        DeliverFront(lock);
    if (!item->done) {
        m_pending.push_back(item.get());
        m_work.notify_one();
    }
    m_items.push_back(std::move(item));
}

void BlockPipeline::Drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_items.empty())
        DeliverFront(lock);
}

// Delivery runs unlocked, so that the workers go on while the package is written.
void BlockPipeline::DeliverFront(std::unique_lock<std::mutex>& lock)
{
    // Without a worker the submitting thread encodes each item as it comes to deliver it.
    while (m_pOwnEncoder && !m_items.front()->done)
        EncodeNext(lock, m_pOwnEncoder);
    m_finished.wait(lock, [this] { return m_items.front()->done; });
    std::unique_ptr<PipelineItem> item = std::move(m_items.front());
    m_items.pop_front();
    lock.unlock();
    m_deliver(*item);
    item->Clear();
    m_spare.push_back(std::move(item));
    lock.lock();
}

void BlockPipeline::Work()
{
    // Made with the first item, so that a refused allocation fails that item as any other of the
    // worker's does, instead of ending the program from the worker's thread.
    std::unique_ptr<BlockEncoder> encoder;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_bStopping || !m_pending.empty(); });
        if (m_bStopping)
            return;
        EncodeNext(lock, encoder);
    }
}

// Takes the oldest pending item and turns it into its blocks, unlocked meanwhile.
void BlockPipeline::EncodeNext(std::unique_lock<std::mutex>& lock, std::unique_ptr<BlockEncoder>& encoder)
{
    PipelineItem* item = m_pending.front();
    m_pending.pop_front();
    lock.unlock();
    // A worker's allocation refused fails the item, which the submitter tells; the worker goes on.
    try {
        if (!encoder)
            encoder = std::make_unique<BlockEncoder>(m_nLevel);
        if (item->hostPath.empty() || ReadRun(*item))
            EncodeRun(*item, *encoder);
    } catch (const std::bad_alloc&) {
        item->outOfMemory = true;
    }
    lock.lock();
    item->done = true;
    m_finished.notify_one();
}

}  // namespace msk
