#include "jobs/status_hub.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace auralcrate::jobs {
namespace {

using namespace std::chrono_literals;

// Generous bounds that only turn a hang into a failure; no test measures time.
constexpr auto kHangGuard = 10s;

// Pops until a value with this total arrives (earlier broadcasts may still be
// on their way); fails on close or when nothing comes.
void awaitTotal(StatusQueue& queue, std::int64_t total) {
    ProcessStatus value;
    for (;;) {
        ASSERT_EQ(queue.popFor(std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard), value),
                  StatusQueue::Pop::Value);
        if (value.total == total) return;
    }
}

void setTotal(JobStatusHub& hub, std::int64_t total) {
    hub.updateStatus([total](ProcessStatus& s) { s.total = total; });
}

TEST(JobStatus, StartsEmptyWithNullErrors) {
    JobStatusHub hub;
    EXPECT_EQ(nlohmann::ordered_json(hub.getStatus()).dump(),
              R"({"total":0,"processed":0,"failed":0,"current_file":"","running":false,"errors":null})");
    EXPECT_EQ(
        nlohmann::ordered_json(hub.getEnrichStatus()).dump(),
        R"({"total":0,"processed":0,"enriched":0,"current_song":"","running":false,"mode":"","provider":""})");
    EXPECT_EQ(nlohmann::ordered_json(hub.getNormalizeStatus()).dump(),
              R"({"total":0,"processed":0,"normalized":0,"current_song":"","running":false})");
}

TEST(JobStatus, GettersReturnCopiesAndUpdatesApplyUnderTheLock) {
    JobStatusHub hub;
    hub.updateStatus([](ProcessStatus& s) {
        s.running = true;
        s.currentFile = "Scanning files...";
        s.errors = std::vector<std::string>{};
    });
    ProcessStatus copy = hub.getStatus();
    copy.errors->push_back("a.mp3: broken");
    copy.total = 99;
    EXPECT_EQ(hub.getStatus().total, 0);
    EXPECT_EQ(
        nlohmann::ordered_json(hub.getStatus()).dump(),
        R"({"total":0,"processed":0,"failed":0,"current_file":"Scanning files...","running":true,"errors":[]})");

    hub.updateEnrichStatus([](EnrichStatus& s) {
        s.mode = "missing";
        s.provider = "auto";
        s.enriched = 2;
    });
    hub.updateNormalizeStatus([](NormalizeStatus& s) { s.currentSong = "A - B"; });
    EXPECT_EQ(hub.getEnrichStatus().provider, "auto");
    EXPECT_EQ(hub.getEnrichStatus().enriched, 2);
    EXPECT_EQ(hub.getNormalizeStatus().currentSong, "A - B");
}

TEST(JobStatus, EveryRecordsUpdateBroadcastsTheIngestStatus) {
    JobStatusHub hub;
    auto queue = hub.subscribe();
    setTotal(hub, 3);
    awaitTotal(*queue, 3);

    hub.updateEnrichStatus([](EnrichStatus& s) { s.total = 50; });
    ProcessStatus value;
    ASSERT_EQ(queue->popFor(10s, value), StatusQueue::Pop::Value);
    EXPECT_EQ(value.total, 3);
    hub.updateNormalizeStatus([](NormalizeStatus& s) { s.total = 60; });
    ASSERT_EQ(queue->popFor(10s, value), StatusQueue::Pop::Value);
    EXPECT_EQ(value.total, 3);
}

TEST(JobStatus, SubscriberThatNeverReadsKeepsTheFirstTenValues) {
    JobStatusHub hub(1ms);
    auto stalled = hub.subscribe();
    auto reader = hub.subscribe();
    for (std::int64_t total = 1; total <= 14; ++total) {
        setTotal(hub, total);
        // The reader comes after the stalled queue, so once it has a value the
        // offer to the stalled queue is over.
        awaitTotal(*reader, total);
    }
    for (std::int64_t total = 1; total <= 10; ++total) {
        auto value = stalled->tryPop();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->total, total);
    }
    EXPECT_FALSE(stalled->tryPop().has_value());
}

TEST(JobStatus, StalledSubscriberHoldsUpNeitherUpdatesNorUnsubscribe) {
    // An offer time far beyond the test's run: only closing can end the wait.
    JobStatusHub hub(std::chrono::hours(1));
    auto stalled = hub.subscribe();
    auto reader = hub.subscribe();
    for (std::int64_t total = 1; total <= static_cast<std::int64_t>(StatusQueue::kCapacity); ++total) {
        setTotal(hub, total);
        awaitTotal(*reader, total);
    }
    // The stalled queue is full: the next broadcast waits on it.
    auto updates = std::async(std::launch::async, [&] {
        for (std::int64_t total = 11; total <= 20; ++total) setTotal(hub, total);
    });
    ASSERT_EQ(updates.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(hub.getStatus().total, 20);

    auto unsubscribed = std::async(std::launch::async, [&] { hub.unsubscribe(stalled); });
    ASSERT_EQ(unsubscribed.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(stalled->isClosed());
    awaitTotal(*reader, 20);
}

TEST(JobStatus, UnsubscribeClosesOnlyThatQueue) {
    JobStatusHub hub;
    auto first = hub.subscribe();
    auto second = hub.subscribe();
    hub.unsubscribe(std::make_shared<StatusQueue>());  // never subscribed: nothing changes
    setTotal(hub, 1);
    awaitTotal(*first, 1);
    awaitTotal(*second, 1);

    hub.unsubscribe(first);
    hub.unsubscribe(first);  // a second time changes nothing either
    setTotal(hub, 2);
    awaitTotal(*second, 2);
    ProcessStatus value;
    EXPECT_EQ(first->popFor(0ms, value), StatusQueue::Pop::Closed);
    EXPECT_FALSE(second->isClosed());
}

// The counts a frame shows are read by the hub: before each broadcast (so
// they follow the change it carries) on the dispatcher, and when a handler
// asks on the handler's thread; a subscriber only reads memory.
TEST(JobStatus, CountsAreReadBeforeEachBroadcastAndNeverByASubscriber) {
    JobStatusHub hub;
    std::mutex mutex;
    std::int64_t ready = 1;
    std::vector<std::thread::id> readers;
    hub.setCountSource([&]() -> std::optional<LibraryCounts> {
        std::lock_guard lock(mutex);
        readers.push_back(std::this_thread::get_id());
        return LibraryCounts{ready, 7};
    });
    EXPECT_EQ(hub.getLibraryCounts().ready, 0);  // nothing read yet
    hub.refreshLibraryCounts();
    EXPECT_EQ(hub.getLibraryCounts().ready, 1);
    EXPECT_EQ(hub.getLibraryCounts().pending, 7);

    auto queue = hub.subscribe();
    const std::thread::id subscriber = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex);
        ready = 2;
        readers.clear();
    }
    setTotal(hub, 5);
    awaitTotal(*queue, 5);
    EXPECT_EQ(hub.getLibraryCounts().ready, 2);  // read before the broadcast that carried the change
    std::lock_guard lock(mutex);
    ASSERT_FALSE(readers.empty());
    for (const auto& id : readers) EXPECT_NE(id, subscriber);
}

TEST(JobStatus, AFailedCountReadKeepsTheLastCounts) {
    JobStatusHub hub;
    bool fail = false;
    hub.setCountSource([&]() -> std::optional<LibraryCounts> {
        if (fail) return std::nullopt;
        return LibraryCounts{3, 4};
    });
    hub.refreshLibraryCounts();
    fail = true;
    hub.refreshLibraryCounts();
    EXPECT_EQ(hub.getLibraryCounts().ready, 3);
    EXPECT_EQ(hub.getLibraryCounts().pending, 4);
}

TEST(StatusQueue, HandsOutQueuedValuesAfterClosing) {
    StatusQueue queue;
    ProcessStatus value;
    EXPECT_EQ(queue.popFor(0ms, value), StatusQueue::Pop::Timeout);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(queue.offer(ProcessStatus{i, 0, 0, "", false, {}}, 0ms));
    EXPECT_FALSE(queue.offer(ProcessStatus{}, 0ms));
    queue.close();
    EXPECT_FALSE(queue.offer(ProcessStatus{}, 0ms));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(queue.popFor(0ms, value), StatusQueue::Pop::Value);
        EXPECT_EQ(value.total, i);
    }
    EXPECT_EQ(queue.popFor(0ms, value), StatusQueue::Pop::Closed);
}

TEST(StatusQueue, WakesOnEveryValueItTakesAndOnTheClose) {
    StatusQueue queue;
    ASSERT_TRUE(queue.offer(ProcessStatus{1, 0, 0, "", false, {}}, 0ms));
    int wakes = 0;
    queue.onOffer([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);  // a value was waiting already
    ASSERT_TRUE(queue.offer(ProcessStatus{2, 0, 0, "", false, {}}, 0ms));
    EXPECT_EQ(wakes, 2);
    for (int i = 2; i < 10; ++i) ASSERT_TRUE(queue.offer(ProcessStatus{}, 0ms));
    EXPECT_FALSE(queue.offer(ProcessStatus{}, 0ms));  // full: not taken, no wake
    EXPECT_EQ(wakes, 10);
    queue.close();
    EXPECT_EQ(wakes, 11);
    queue.close();  // closed already
    EXPECT_EQ(wakes, 11);
}

}  // namespace
}  // namespace auralcrate::jobs
