// Every task submitted runs, a task that waits does not hold up the ones
// queued after it while another thread of the pool is free, keys take turns,
// one key never holds more than its share of the threads, and tasks waiting
// for another pool leave their turns to others.
#include "http/turn_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"
#include "support/pool_wait.h"

namespace auralcrate::http {
namespace {

TEST(TurnPool, RunsEveryTaskSubmittedFromManyThreads) {
    constexpr int kSubmitters = 4;
    constexpr int kTasksEach = 5000;
    std::atomic<int> ran{0};
    {
        TurnPool pool(3);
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

TEST(TurnPool, AWaitingTaskLeavesTheNextOneToAnotherThread) {
    // Repeated, since whether the second task comes before the first thread
    // has woken varies from run to run.
    for (int round = 0; round < 200; ++round) {
        std::mutex mutex;
        std::condition_variable changed;
        bool secondRan = false;
        bool firstSawIt = false;
        auto pool = std::make_unique<TurnPool>(2);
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

TEST(TurnPool, KeysTakeTurnsSoAPileWaitsBehindItself) {
    Gate gate;
    std::promise<void> blocking;
    std::mutex mutex;
    std::vector<std::string> order;
    {
        TurnPool pool(1);
        pool.submit("gate", [&] {
            blocking.set_value();
            gate.wait();
        });
        blocking.get_future().wait();  // the one thread is taken: what follows queues
        auto record = [&](std::string name) {
            return [&, name] {
                std::lock_guard lock(mutex);
                order.push_back(name);
            };
        };
        for (const char* name : {"a1", "a2", "a3"}) pool.submit("alice", record(name));
        pool.submit("bob", record("b1"));
        pool.submit("carol", record("c1"));
        pool.submit("alice", record("a4"));
        gate.open();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "c1", "a2", "a3", "a4"}));
}

TEST(TurnPool, AKeyHoldsAtMostItsShareOfTheThreads) {
    Gate gate;
    std::atomic<int> aliceStarted{0};
    std::promise<int> bobSaw;
    {
        TurnPool pool(3, 2);
        EXPECT_EQ(pool.share(), 2u);
        for (int i = 0; i < 5; ++i) {
            pool.submit("alice", [&] {
                aliceStarted.fetch_add(1);
                gate.wait();
            });
        }
        // Alice's tasks wait on the gate; a pool without shares would give
        // them every thread and Bob's task would wait for the gate as well.
        pool.submit("bob", [&] { bobSaw.set_value(aliceStarted.load()); });
        auto seen = bobSaw.get_future();
        ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_LE(seen.get(), 2);
        EXPECT_LE(aliceStarted.load(), 2);
        gate.open();
    }
    EXPECT_EQ(aliceStarted.load(), 5);
}

TEST(TurnPool, ATaskThatThrowsLeavesThePoolWorking) {
    std::atomic<int> ran{0};
    {
        TurnPool pool(1);
        pool.submit([] { throw std::runtime_error("handler fault"); });
        pool.submit([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 1);
}

// A task that waits for another pool (a reader, a password-check place).
std::function<void()> waitingForAPlace(Gate& place) {
    return [&place] {
        support::PoolWait waiting;
        place.wait();
    };
}

TEST(TurnPool, TasksWaitingForAnotherPoolLeaveTheirTurnToOthers) {
    Gate place;
    std::promise<void> ran;
    auto done = ran.get_future();
    {
        TurnPool pool(2);
        pool.submit("a", waitingForAPlace(place));
        pool.submit("b", waitingForAPlace(place));
        place.awaitWaiters(2);
        pool.submit("c", [&] { ran.set_value(); });
        // Bounded, so that a pool that keeps it queued fails instead of hanging.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        place.open();
    }
}

TEST(TurnPool, BesidesTheWaitingTasksAtMostItsThreadsRun) {
    Gate place;
    Gate work;
    std::mutex mutex;
    int running = 0;
    int most = 0;
    {
        TurnPool pool(2);
        for (const char* key : {"a", "b", "c"}) pool.submit(key, waitingForAPlace(place));
        place.awaitWaiters(3);
        for (int i = 0; i < 6; ++i) {
            pool.submit("k" + std::to_string(i), [&] {
                {
                    std::lock_guard lock(mutex);
                    most = std::max(most, ++running);
                }
                work.wait();
                std::lock_guard lock(mutex);
                --running;
            });
        }
        work.awaitWaiters(2);
        place.open();  // the waits end: their threads go on beside the two
        work.open();
    }
    EXPECT_EQ(most, 2);
}

}  // namespace
}  // namespace auralcrate::http
