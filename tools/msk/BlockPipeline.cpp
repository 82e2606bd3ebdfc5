#include "msk/BlockPipeline.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "msk/Failure.h"
#include "msk/RegularFile.h"

namespace msk {

namespace {

// Enough batches ahead to keep every worker busy while the submitter writes.
const size_t BATCHES_PER_JOB = 2;
// Items a worker takes at once: the records and small files of a stretch of the tree, up to a
// run's bytes, so that many small files cost one hand-over between threads, not one each.
const size_t BATCH_ITEMS = 64;

size_t ContentsOf(const PipelineItem& item)
{
    return item.hostPath.empty() ? item.data.size() : item.hostLength;
}

// Reads exactly the size the tree's scan saw, so that a file changed meanwhile cannot give its
// record a size its blocks do not have; and a file rewritten meanwhile at the same size, whose
// times tell it, cannot mix its old contents with its new ones.
bool ReadRun(PipelineItem& item)
{
    if (item.stampFirst)
        item.hostStamp = host::StampAt(item.hostPath);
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

// Items that follow each other in the package, read and encoded together on one thread.
struct PipelineBatch final : host::PoolJob {
    BlockPipeline* pipeline = nullptr;
    std::vector<std::unique_ptr<PipelineItem>> items;
    size_t cbContents = 0;

    void Run(size_t nThread) override
    {
        for (std::unique_ptr<PipelineItem>& item : items) {
            if (!item->record)
                pipeline->Prepare(*item, nThread);
        }
    }
};

BlockPipeline::BlockPipeline(int jobs, int level, std::function<void(PipelineItem&)> deliver, host::WorkerPool* pool)
    : m_nLevel(level), m_nWindow(size_t(jobs) * BATCHES_PER_JOB), m_deliver(std::move(deliver)),
      m_open(std::make_unique<PipelineBatch>()), m_ownPool(pool ? nullptr : std::make_unique<host::WorkerPool>(jobs)),
      m_pool(pool ? *pool : *m_ownPool)
{
    m_open->pipeline = this;
    m_encoders.resize(m_pool.Workers() + 1);
}

// A write that failed leaves batches in flight: the workers end before the items go.
BlockPipeline::~BlockPipeline()
{
    if (!m_batches.empty())
        m_pool.Stop();
}

// Only the submitting thread takes and returns spare items and batches, so they need no lock.
std::unique_ptr<PipelineItem> BlockPipeline::NewItem()
{
    if (m_spare.empty())
        return std::make_unique<PipelineItem>();
    std::unique_ptr<PipelineItem> item = std::move(m_spare.back());
    m_spare.pop_back();
    return item;
}

// A batch holds a run's bytes at most, or one run, so that the window bounds the memory as runs do.
void BlockPipeline::Submit(std::unique_ptr<PipelineItem> item)
{
    size_t cbContents = ContentsOf(*item);
    if (m_open->cbContents + cbContents > RUN_SIZE)
        SubmitOpen();
    m_open->cbContents += cbContents;
    m_open->items.push_back(std::move(item));
    if (m_open->cbContents >= RUN_SIZE || m_open->items.size() >= BATCH_ITEMS)
        SubmitOpen();
}

void BlockPipeline::Drain()
{
    SubmitOpen();
    while (!m_batches.empty())
        DeliverFront();
}

// Hands the batch being filled to the pool; one of records alone has nothing to run.
void BlockPipeline::SubmitOpen()
{
    if (m_open->items.empty())
        return;
    while (m_batches.size() >= m_nWindow)
        DeliverFront();
    bool bRecordsOnly = std::all_of(m_open->items.begin(), m_open->items.end(),
                                    [](const std::unique_ptr<PipelineItem>& item) { return item->record; });
    if (bRecordsOnly)
        m_pool.SubmitDone(*m_open);
    else
        m_pool.Submit(*m_open);
    m_batches.push_back(std::move(m_open));
    if (m_spareBatches.empty()) {
        m_open = std::make_unique<PipelineBatch>();
        m_open->pipeline = this;
    } else {
        m_open = std::move(m_spareBatches.back());
        m_spareBatches.pop_back();
    }
}

// The pool hands the batches back in the order submitted: the oldest is the front one.
void BlockPipeline::DeliverFront()
{
    m_pool.TakeOldest(host::WorkerPool::WhileRunning::Wait);
    std::unique_ptr<PipelineBatch> batch = std::move(m_batches.front());
    m_batches.pop_front();
    for (std::unique_ptr<PipelineItem>& item : batch->items) {
        m_deliver(*item);
        item->Clear();
        m_spare.push_back(std::move(item));
    }
    batch->items.clear();
    batch->cbContents = 0;
    m_spareBatches.push_back(std::move(batch));
}

// A worker's allocation refused fails the item, which the submitter tells; the worker goes on.
void BlockPipeline::Prepare(PipelineItem& item, size_t nThread)
{
    try {
        std::unique_ptr<BlockEncoder>& encoder = m_encoders[nThread];
        if (!encoder)
            encoder = std::make_unique<BlockEncoder>(m_nLevel);
        if (item.hostPath.empty() || ReadRun(item))
            EncodeRun(item, *encoder);
    } catch (const std::bad_alloc&) {
        item.outOfMemory = true;
    }
}

}  // namespace msk
