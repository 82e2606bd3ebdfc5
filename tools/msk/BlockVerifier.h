// Decodes and verifies the blocks of a package's files on worker threads, ahead of the walk
// that judges them, and judges them strictly in chain order, block by block, exactly as one walk
// of the device's ReadBlock would: the first failure in that order is the one reported.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "host/WorkerPool.h"
#include "msk/BlockWalk.h"
#include "msk/PackageFile.h"

namespace msk {

class BlockVerifier {
public:
    // progress is told the offset behind each block judged.
    BlockVerifier(const PackageFile& package, int jobs, const std::function<void(uint64_t)>& progress);
    ~BlockVerifier();
    BlockVerifier(const BlockVerifier&) = delete;
    BlockVerifier& operator=(const BlockVerifier&) = delete;

    // Queues the blocks of the package's current entry, a file. Throws msk::Failure
    // (EXIT_INVALID) for the first failing block of an earlier file, or of this one, as soon as
    // it is judged: queuing waits for judging when the blocks in flight reach their bound.
    void AddFile();
    // Judges every block still queued; the decoded bytes of all files judged so far.
    uint64_t Finish();

private:
    struct Batch;
    struct File;
    // A queued block: its batch and its place there.
    struct BlockRef {
        Batch* batch;
        size_t index;
    };

    const PackageFile& m_package;
    BlockWalk m_walk;
    std::function<void(uint64_t)> m_progress;
    size_t m_nWindow;               // blocks queued before the walk waits for judging
    uint64_t m_bytes = 0;
    std::deque<File> m_files;
    std::deque<BlockRef> m_blocks;  // queued, not yet judged, in chain order
    std::unique_ptr<Batch> m_open;  // being filled by the walk
    std::deque<std::unique_ptr<Batch>> m_submitted;     // in the pool, in the order submitted
    std::unique_ptr<Batch> m_judged;                    // taken back from the pool, being judged
    host::WorkerPool m_pool;        // last: its workers end before the batches go

    void QueueBlocks(File& file);
    void Submit();
    void JudgeFront();
    const Batch& Verified(Batch* batch);
    static EntryPlace PlaceOf(const File& file);
    // By value: the strings may belong to the queue it empties.
    [[noreturn]] void Fail(EntryPlace where, std::string why);
};

}  // namespace msk
