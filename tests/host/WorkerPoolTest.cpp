// The worker pool's one promise: whatever the number of workers, whichever thread runs a job and
// however long it takes, the jobs come back in the order they were submitted, each run once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "host/WorkerPool.h"

namespace {

// Takes longer the more its number's low bits say, so that later jobs often end first.
struct NumberedJob final : host::PoolJob {
    int nNumber = 0;
    std::atomic<int> nRuns{0};
    size_t nThread = SIZE_MAX;

    void Run(size_t nRunOn) override
    {
        nThread = nRunOn;
        std::this_thread::sleep_for(std::chrono::microseconds((nNumber * 7919) % 5 * 100));
        ++nRuns;
    }
};

const int kJobs = 200;
const size_t kWindow = 8;
using WhileRunning = host::WorkerPool::WhileRunning;

class WorkerPoolTest : public testing::TestWithParam<std::tuple<int, WhileRunning>> {
protected:
    int Workers() const { return std::get<0>(GetParam()); }
    WhileRunning Taker() const { return std::get<1>(GetParam()); }
};

// The submitter takes the jobs back itself, as msk create and msk test do: every third job has
// nothing to run and keeps its place all the same.
TEST_P(WorkerPoolTest, HandsJobsBackInTheOrderSubmitted)
{
    host::WorkerPool pool(Workers());
    ASSERT_EQ(pool.Workers(), size_t(Workers()));
    std::vector<NumberedJob> jobs(kJobs);
    std::vector<int> order;
    size_t nInFlight = 0;
    for (int i = 0; i < kJobs; ++i) {
        jobs[i].nNumber = i;
        if (nInFlight == kWindow) {
            order.push_back(static_cast<NumberedJob*>(pool.TakeOldest(Taker()))->nNumber);
            --nInFlight;
        }
        if (i % 3 == 0)
            pool.SubmitDone(jobs[i]);
        else
            pool.Submit(jobs[i]);
        ++nInFlight;
    }
    for (; nInFlight > 0; --nInFlight)
        order.push_back(static_cast<NumberedJob*>(pool.TakeOldest(Taker()))->nNumber);

    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(jobs[i].nRuns, i % 3 == 0 ? 0 : 1) << i;
        if (i % 3 != 0) {
            EXPECT_LE(jobs[i].nThread, pool.Workers()) << i;
        }
    }
}

// A submitter of its own, as the finder of blocks decoded ahead is: the window bounds the jobs in
// flight, and the taker learns from Close that none is to come.
TEST_P(WorkerPoolTest, HandsJobsBackInOrderFromAnotherSubmitter)
{
    host::WorkerPool pool(Workers());
    std::vector<NumberedJob> jobs(kJobs);
    std::atomic<int> nTaken{0};
    std::atomic<int> nMostAhead{0};
    std::thread submitter([&] {
        for (int i = 0; i < kJobs; ++i) {
            jobs[i].nNumber = i;
            ASSERT_TRUE(pool.WaitForRoom(kWindow));
            nMostAhead = std::max(nMostAhead.load(), i - nTaken);
            pool.Submit(jobs[i]);
        }
        pool.Close();
    });
    std::vector<int> order;
    while (host::PoolJob* job = pool.TakeOldest(Taker())) {
        order.push_back(static_cast<NumberedJob*>(job)->nNumber);
        ++nTaken;
    }
    submitter.join();

    ASSERT_EQ(order.size(), size_t(kJobs));
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(jobs[i].nRuns, 1) << i;
    }
    // The taker counts a job taken just after the pool does: one more may seem in flight.
    EXPECT_LE(nMostAhead, int(kWindow));
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerPoolTest,
                         testing::Combine(testing::Values(0, 1, 4), testing::Values(WhileRunning::Wait, WhileRunning::Help)),
                         [](const testing::TestParamInfo<WorkerPoolTest::ParamType>& info) {
                             return std::to_string(std::get<0>(info.param)) + "Workers" +
                                    (std::get<1>(info.param) == WhileRunning::Wait ? "TakerWaits" : "TakerHelps");
                         });

// Once stopped, a pool begins nothing more, and neither a taker nor a submitter waits.
TEST(WorkerPoolStopTest, BeginsNothingMoreAndWaitsForNothing)
{
    host::WorkerPool pool(2);
    std::vector<NumberedJob> jobs(200);
    for (NumberedJob& job : jobs) {
        job.nNumber = 1;
        pool.Submit(job);
    }
    pool.Stop();
    int nRun = 0;
    for (NumberedJob& job : jobs)
        nRun += job.nRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int nRunLater = 0;
    for (NumberedJob& job : jobs)
        nRunLater += job.nRuns;

    EXPECT_EQ(nRunLater, nRun);
    EXPECT_LT(nRun, 200);
    EXPECT_EQ(pool.TakeOldest(WhileRunning::Help), nullptr);
    EXPECT_FALSE(pool.WaitForRoom(1));
    EXPECT_TRUE(pool.Stopping());
}

}  // namespace
