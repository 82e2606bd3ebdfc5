// Encodes file contents on worker threads while the caller goes on, and hands every piece of
// the package back strictly in the order it was submitted, so that the output is the same
// whatever the number of threads.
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

class BlockPipeline;

// One piece of the package in submission order: an entry record, or a run of a file's contents,
// given in memory or read by the worker from a host file, that a worker turns into its blocks.
struct PipelineItem final : host::PoolJob {
    BlockPipeline* pipeline = nullptr;
    bool record = false;
    EntryRecord entry;              // a record's contents
    std::string data;               // decoded contents
    std::string hostPath;           // where the worker reads the contents, when not in data
    uint64_t hostOffset = 0;
    size_t hostLength = 0;
    // The host file's when its contents were submitted: a run read while it is otherwise has read
    // a file that changed.
    host::FileStamp hostStamp;
    bool endsFile = false;          // the run ends with the file's last (short) block
    std::string encoded;            // the run's blocks
    std::string error;              // why the contents could not be read or encoded
    bool outOfMemory = false;       // an allocation was refused: error could not be set

    // Empties the item for its next use, keeping the buffers' room.
    void Clear()
    {
        record = false;
        data.clear();
        hostPath.clear();
        endsFile = false;
        encoded.clear();
        error.clear();
        outOfMemory = false;
    }

    void Run(size_t nThread) override;
};

class BlockPipeline {
public:
    // Each finished item goes to deliver, on the submitting thread, in submission order.
    BlockPipeline(int jobs, int level, std::function<void(PipelineItem&)> deliver);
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
    size_t m_nWindow;               // items in flight before the submitter waits
    std::function<void(PipelineItem&)> m_deliver;
    std::deque<std::unique_ptr<PipelineItem>> m_items;      // in flight, in submission order
    std::vector<std::unique_ptr<PipelineItem>> m_spare;
    std::vector<std::unique_ptr<BlockEncoder>> m_encoders;  // one for each thread of the pool, once it encodes
    host::WorkerPool m_pool;        // last: its workers end before the items go

    void DeliverFront();
};

}  // namespace msk
