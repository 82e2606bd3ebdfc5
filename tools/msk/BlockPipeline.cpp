#include "msk/BlockPipeline.h"

#include <unistd.h>

#include <new>

#include "msk/Failure.h"
#include "msk/RegularFile.h"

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

void PipelineItem::Run(size_t nThread)
{
    pipeline->Prepare(*this, nThread);
}

BlockPipeline::BlockPipeline(int jobs, int level, std::function<void(PipelineItem&)> deliver)
    : m_nLevel(level), m_nWindow(size_t(jobs) * ITEMS_PER_JOB), m_deliver(std::move(deliver)), m_pool(jobs)
{
    m_encoders.resize(m_pool.Workers() + 1);
}

BlockPipeline::~BlockPipeline() = default;

// Only the submitting thread takes and returns spare items, so they need no lock.
std::unique_ptr<PipelineItem> BlockPipeline::NewItem()
{
    if (m_spare.empty()) {
        auto item = std::make_unique<PipelineItem>();
        item->pipeline = this;
        return item;
    }
    std::unique_ptr<PipelineItem> item = std::move(m_spare.back());
    m_spare.pop_back();
    return item;
}

void BlockPipeline::Submit(std::unique_ptr<PipelineItem> item)
{
    while (m_items.size() >= m_nWindow)
        DeliverFront();
    if (item->record)
        m_pool.SubmitDone(*item);
    else
        m_pool.Submit(*item);
    m_items.push_back(std::move(item));
}

void BlockPipeline::Drain()
{
    while (!m_items.empty())
        DeliverFront();
}

// The pool hands the items back in the order submitted: the oldest is the front one.
void BlockPipeline::DeliverFront()
{
    m_pool.TakeOldest(host::WorkerPool::WhileRunning::Wait);
    std::unique_ptr<PipelineItem> item = std::move(m_items.front());
    m_items.pop_front();
    m_deliver(*item);
    item->Clear();
    m_spare.push_back(std::move(item));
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
