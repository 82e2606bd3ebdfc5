// Decodes and verifies the blocks of a package's files on worker threads, ahead of the walk
// that judges them, and judges them strictly in chain order, block by block, exactly as one walk
// of the device's ReadBlock would: the first failure in that order is the one reported.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // A queued block: its batch, kept while the block waits to be judged, and its place there.
    struct BlockRef {
        std::shared_ptr<Batch> batch;
        size_t index;
    };

    const PackageFile& m_package;
    BlockWalk m_walk;
    std::function<void(uint64_t)> m_progress;
    size_t m_nWindow;               // blocks queued before the walk waits for judging
    uint64_t m_bytes = 0;
    std::deque<File> m_files;
    std::deque<BlockRef> m_blocks;  // queued, not yet judged, in chain order
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::shared_ptr<Batch> m_open;  // being filled by the walk
    std::deque<std::shared_ptr<Batch>> m_pending;
    bool m_bStopping = false;
    std::vector<std::thread> m_workers;

    void QueueBlocks(File& file);
    void Submit();
    void JudgeFront();
    void WaitFor(const Batch& batch);
    // By value: the strings may belong to the queue it empties.
    [[noreturn]] void Fail(EntryPlace where, std::string why);
    void Work();
    void VerifyNext(std::unique_lock<std::mutex>& lock);
    void Verify(Batch& batch) const;
};

}  // namespace msk
