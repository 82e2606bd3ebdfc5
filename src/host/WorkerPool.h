// Work done on worker threads and handed back strictly in the order it was submitted, so that
// what a tool makes of the results is the same whatever the number of threads: msk create's
// blocks, msk test's verdicts and the blocks decoded ahead of an extraction. The one thread that
// takes the jobs back does the oldest itself when no worker has begun it, so that a pool whose
// workers could not be started still does all its work, on that thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class PoolJob {
public:
    // Does the job on the pool's thread nThread: a worker, 0 to Workers() - 1, or Workers(), the
    // thread that takes the jobs back; so a job may keep what it needs for each thread apart.
    // Throws nothing.
    virtual void Run(size_t nThread) = 0;

protected:
    ~PoolJob() = default;

private:
    friend class WorkerPool;
    bool m_bBegun = false;
    bool m_bDone = false;
};

class WorkerPool {
public:
    // Starts nWorkers threads, or as many as the host lets it (host::StartThreads says so).
    explicit WorkerPool(int nWorkers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    size_t Workers() const { return m_nWorkers; }

    // Queues job behind every job submitted before; it is the submitter's again once taken back,
    // and not to be touched meanwhile. A job with nothing to run keeps its place in the order
    // through SubmitDone.
    void Submit(PoolJob& job);
    void SubmitDone(PoolJob& job);
    // When the jobs in flight (submitted, not yet taken back) fill a window of nWindow, waits
    // until they fill at most half of it, so that the submitter and the taker wake each other
    // rarely; false when the pool is stopped. For a submitter that is not the taker.
    bool WaitForRoom(size_t nWindow);
    // What the taker does while the oldest job runs on a worker: it waits when its own work is
    // what the rest waits for (writing a package, extracting one), or it does the next job none
    // has begun when it would sit idle otherwise (judging blocks is quick next to verifying them).
    enum class WhileRunning { Wait, Help };
    // The oldest job in flight once it has run, taken back; the calling thread does it itself
    // when none has begun it. With none in flight it waits for one, unless the pool is closed;
    // nullptr when closed and none is in flight, or once stopped. One thread takes jobs back.
    PoolJob* TakeOldest(WhileRunning whileRunning);
    // No more jobs come: a taker waiting for one gets nullptr.
    void Close();
    // Ends the work: no job is begun any more, a taker or a submitter waiting gives up, and the
    // workers are waited for, so that no job in flight is touched again. Not from a job.
    void Stop();
    // Whether Stop has been called, so that a submitter's long walk can end early.
    bool Stopping();

private:
    size_t m_nWorkers = 0;
    size_t m_nStarted = 0;                  // workers that have taken their number
    std::mutex m_mutex;
    std::condition_variable m_work;         // a job to begin, or stopping
    std::condition_variable m_taken;        // the oldest job done, a job to begin, closed or stopping
    std::condition_variable m_room;         // room in the window, or stopping
    std::deque<PoolJob*> m_jobs;            // in flight, in submission order
    size_t m_nFirstUnbegun = 0;             // of m_jobs; every job before it has begun
    size_t m_nRoomAt = 0;                   // jobs in flight at which a waiting submitter goes on
    bool m_bSubmitterWaits = false;
    bool m_bClosed = false;
    bool m_bStopping = false;
    std::vector<std::thread> m_workers;

    bool HasUnbegun();
    void RunNext(std::unique_lock<std::mutex>& lock, size_t nThread);
    void Work();
};

}  // namespace host
