// Every task submitted runs, and a task that waits does not hold up the ones
// queued after it while another thread of the pool is free.
#include "http/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace auralcrate::http {
namespace {

TEST(HandlerPool, RunsEveryTaskSubmittedFromManyThreads) {
    constexpr int kSubmitters = 4;
    constexpr int kTasksEach = 5000;
    std::atomic<int> ran{0};
    {
        HandlerPool pool(3);
        std::vector<std::thread> submitters;
        for (int i = 0; i < kSubmitters; ++i) {
            submitters.emplace_back([&] {
                for (int t = 0; t < kTasksEach; ++t) pool.submit([&] { ran.fetch_add(1); });
            });
        }
        for (auto& submitter : submitters) submitter.join();
    }  // the destructor runs what is queued
    EXPECT_EQ(ran.load(), kSubmitters * kTasksEach);
}

TEST(HandlerPool, AWaitingTaskLeavesTheNextOneToAnotherThread) {
    // Repeated, since whether the second task comes before the first thread
    // has woken varies from run to run.
    for (int round = 0; round < 200; ++round) {
        std::mutex mutex;
        std::condition_variable changed;
        bool secondRan = false;
        bool firstSawIt = false;
        auto pool = std::make_unique<HandlerPool>(2);
        pool->submit([&] {
            std::unique_lock lock(mutex);
            // Bounded, so that a pool that leaves the second task queued fails
            // the test instead of hanging it.
            firstSawIt = changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondRan; });
        });
        pool->submit([&] {
            std::lock_guard lock(mutex);
            secondRan = true;
            changed.notify_all();
        });
        pool.reset();  // joins once both have run
        ASSERT_TRUE(firstSawIt) << round;
    }
}

}  // namespace
}  // namespace auralcrate::http
