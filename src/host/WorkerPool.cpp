#include "host/WorkerPool.h"

#include "host/ThreadStart.h"

namespace host {

WorkerPool::WorkerPool(int nWorkers)
{
    m_nWorkers = size_t(StartThreads(m_workers, nWorkers, [this] { Work(); }));
}

WorkerPool::~WorkerPool()
{
    Stop();
}

void WorkerPool::Submit(PoolJob& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    job.m_bBegun = false;
    job.m_bDone = false;
    m_jobs.push_back(&job);
    m_work.notify_one();
    m_taken.notify_one();
}

void WorkerPool::SubmitDone(PoolJob& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    job.m_bBegun = true;
    job.m_bDone = true;
    m_jobs.push_back(&job);
    if (m_jobs.size() == 1)
        m_taken.notify_one();
}

bool WorkerPool::WaitForRoom(size_t nWindow)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_jobs.size() >= nWindow) {
        m_nRoomAt = nWindow / 2;
        m_bSubmitterWaits = true;
        m_room.wait(lock, [this] { return m_bStopping || m_jobs.size() <= m_nRoomAt; });
        m_bSubmitterWaits = false;
    }
    return !m_bStopping;
}

PoolJob* WorkerPool::TakeOldest(WhileRunning whileRunning)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_bStopping || (m_jobs.empty() && m_bClosed))
            return nullptr;
        if (!m_jobs.empty() && m_jobs.front()->m_bDone)
            break;
        bool bOldestUnbegun = !m_jobs.empty() && !m_jobs.front()->m_bBegun;
        if (HasUnbegun() && (bOldestUnbegun || whileRunning == WhileRunning::Help))
            RunNext(lock, m_nWorkers);
        else
            m_taken.wait(lock);
    }
    PoolJob* job = m_jobs.front();
    m_jobs.pop_front();
    if (m_nFirstUnbegun > 0)
        --m_nFirstUnbegun;
    if (m_bSubmitterWaits && m_jobs.size() <= m_nRoomAt)
        m_room.notify_one();
    return job;
}

void WorkerPool::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bClosed = true;
    m_taken.notify_one();
}

void WorkerPool::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_work.notify_all();
    m_taken.notify_all();
    m_room.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

bool WorkerPool::Stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStopping;
}

// Passes the jobs that had nothing to run; m_mutex is held.
bool WorkerPool::HasUnbegun()
{
    while (m_nFirstUnbegun < m_jobs.size() && m_jobs[m_nFirstUnbegun]->m_bBegun)
        ++m_nFirstUnbegun;
    return m_nFirstUnbegun < m_jobs.size();
}

// Runs the oldest job none has begun, with m_mutex, held by lock, left meanwhile.
void WorkerPool::RunNext(std::unique_lock<std::mutex>& lock, size_t nThread)
{
    PoolJob* job = m_jobs[m_nFirstUnbegun++];
    job->m_bBegun = true;
    lock.unlock();
    job->Run(nThread);
    lock.lock();
    job->m_bDone = true;
    if (job == m_jobs.front())
        m_taken.notify_one();
}

// Each worker takes the next number as it starts: those that start number 0 to Workers() - 1.
void WorkerPool::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t nThread = m_nStarted++;
    for (;;) {
        m_work.wait(lock, [this] { return m_bStopping || HasUnbegun(); });
        if (m_bStopping)
            return;
        RunNext(lock, nThread);
    }
}

}  // namespace host
