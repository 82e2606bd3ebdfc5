// Reads and encodes file contents on worker threads while the caller goes on, and hands every
// piece of the package back strictly in the order it was submitted, so that the output is the
// same whatever the number of threads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostFile.h"
#include "host/WorkerPool.h"
#include "msk/BlockEncoder.h"
#include "msk/RecordEncoding.h"

namespace msk {

// Decoded bytes of one run: whole blocks only, except in the run that ends a file. Runs of
// several blocks keep the hand-overs between threads few.
const size_t RUN_SIZE = 8 * BLOCK_SIZE;

// The room an item's buffers keep for its next use.
const size_t KEPT_ROOM = 512;

inline void ClearKeepingSmallRoom(std::string& buffer)
{
    if (buffer.capacity() > KEPT_ROOM)
        std::string().swap(buffer);
    else
        buffer.clear();
}

// One piece of the package in submission order: an entry record, or a run of a file's contents,
// given in memory or read by the worker from a host file, that a worker turns into its blocks.
struct PipelineItem {
    bool record = false;
    EntryRecord entry;              // a record's contents
    std::string data;               // decoded contents
    std::string hostPath;           // where the worker reads the contents, when not in data
    uint64_t hostOffset = 0;
    size_t hostLength = 0;
    // The host file's when its contents were submitted: a run read while it is otherwise has read
    // a file that changed. A file read in one run is stamped by the worker, just before it reads.
    host::FileStamp hostStamp;
    bool stampFirst = false;
    bool endsFile = false;          // the run ends with the file's last (short) block
    std::string encoded;            // the run's blocks
    std::string error;              // why the contents could not be read or encoded
    bool outOfMemory = false;       // an allocation was refused: error could not be set

    // Empties the item for its next use, keeping the buffers' room where it is small: the spare
    // items outnumber the runs in flight when small files go in batches, and each keeping a run's
    // room would hold many times the window.
    void Clear()
    {
        record = false;
        ClearKeepingSmallRoom(data);
        hostPath.clear();
        stampFirst = false;
        endsFile = false;
        ClearKeepingSmallRoom(encoded);
        error.clear();
        outOfMemory = false;
    }
};

struct PipelineBatch;

class BlockPipeline {
public:
    // Each finished item goes to deliver, on the submitting thread, in submission order. The
    // items are prepared on pool's threads, or on jobs threads of its own when pool is null.
    BlockPipeline(int jobs, int level, std::function<void(PipelineItem&)> deliver, host::WorkerPool* pool = nullptr);
    ~BlockPipeline();

    // An empty item to fill and submit. Items are used again once delivered, so that their
    // buffers are allocated once rather than for every run.
    std::unique_ptr<PipelineItem> NewItem();
    void Submit(std::unique_ptr<PipelineItem> item);
    // Delivers everything still pending.
    void Drain();

    // Reads and encodes an item on the pool's thread nThread.
    void Prepare(PipelineItem& item, size_t nThread);

private:
    int m_nLevel;
    size_t m_nWindow;               // batches in flight before the submitter waits
    std::function<void(PipelineItem&)> m_deliver;
    std::unique_ptr<PipelineBatch> m_open;                  // being filled by the submitter
    std::deque<std::unique_ptr<PipelineBatch>> m_batches;   // in flight, in submission order
    std::vector<std::unique_ptr<PipelineItem>> m_spare;
    std::vector<std::unique_ptr<PipelineBatch>> m_spareBatches;
    std::unique_ptr<host::WorkerPool> m_ownPool;            // when none is shared
    host::WorkerPool& m_pool;
    std::vector<std::unique_ptr<BlockEncoder>> m_encoders;  // one for each thread of the pool, once it encodes

    void SubmitOpen();
    void DeliverFront();
};

}  // namespace msk
