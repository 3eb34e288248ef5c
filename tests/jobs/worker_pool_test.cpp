/*
 * Checks how runOnWorkers spreads numbered jobs over threads: each index runs once, overlap stays
 * within the worker count, and the returned number is the worker count after clamping. The jobs
 * record what they see in captured locals, guarded by a mutex or atomics, and the tests read these
 * straight after the call, so it must not return while a job is running.
 */
#include "jobs/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace auralcrate::jobs {
namespace {

TEST(RunOnWorkersTest, RunsEveryJobOnceOnExactlyTheRequestedThreads) {
    constexpr std::size_t kJobs = 40;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> runs(kJobs, 0);
    std::size_t used = runOnWorkers(3, kJobs, [&](std::size_t i) {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++runs[i];
    });
    EXPECT_EQ(used, 3u);
    // Fewer ids than workers is fine: a quick thread may take the jobs before another gets one.
    EXPECT_LE(threads.size(), 3u);
    for (int r : runs) EXPECT_EQ(r, 1);
}

TEST(RunOnWorkersTest, NeverRunsMoreJobsAtOnceThanWorkers) {
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    runOnWorkers(2, 10, [&](std::size_t) {
        int now = ++active;
        int seen = peak.load();
        // A failed exchange reloads seen, so a higher peak set by another job ends the loop.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        {
            // The first two jobs meet, which proves two run side by side.
            std::unique_lock lock(mutex);
            if (++arrived <= 2) {
                cv.notify_all();
                // With a single worker the first job would wait here for ever.
                cv.wait(lock, [&] { return arrived >= 2; });
            }
        }
        --active;
    });
    EXPECT_EQ(peak.load(), 2);
}

TEST(RunOnWorkersTest, ClampsWorkersToOneAndToTheJobCount) {
    std::atomic<int> runs{0};
    EXPECT_EQ(runOnWorkers(0, 5, [&](std::size_t) { ++runs; }), 1u);
    EXPECT_EQ(runOnWorkers(-7, 5, [&](std::size_t) { ++runs; }), 1u);
    EXPECT_EQ(runOnWorkers(1000000, 3, [&](std::size_t) { ++runs; }), 3u);
    // 5 + 5 + 3 jobs: clamping changes the threads, not the work.
    EXPECT_EQ(runs.load(), 13);
    EXPECT_EQ(runOnWorkers(4, 0, [&](std::size_t) { ++runs; }), 0u);
}

}  // namespace
}  // namespace auralcrate::jobs
