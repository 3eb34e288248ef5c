#include "playback/snapshot_queue.h"

#include <gtest/gtest.h>

#include "playback/hub.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::playback {
namespace {

// The hook a server-driven stream is woken by, and the take that never waits.
TEST(SnapshotQueue, WakesOnEveryOfferAndTheCloseAndTakesWithoutWaiting) {
    testsupport::ManualClock clock;
    PlaybackHub hub(clock);
    const Snapshot first = hub.getSession("u1");
    const Snapshot second = hub.registerDevice("u1", "A", "");
    SnapshotQueue queue;
    Snapshot replaced;
    ASSERT_TRUE(queue.offer(first, replaced));
    int wakes = 0;
    queue.onOffer([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);  // a snapshot was waiting already

    Snapshot taken;
    EXPECT_EQ(queue.tryTake(taken), SnapshotQueue::Take::Snapshot);
    EXPECT_EQ(taken, first);
    EXPECT_EQ(queue.tryTake(taken), SnapshotQueue::Take::Empty);

    ASSERT_TRUE(queue.offer(first, replaced));
    ASSERT_TRUE(queue.offer(second, replaced));  // coalesces: only the latest waits
    EXPECT_EQ(replaced, first);
    EXPECT_EQ(wakes, 3);
    queue.close();
    EXPECT_EQ(wakes, 4);
    EXPECT_FALSE(queue.offer(first, replaced));
    EXPECT_EQ(wakes, 4);
    // Offered before the close: still handed out, then the close.
    EXPECT_EQ(queue.tryTake(taken), SnapshotQueue::Take::Snapshot);
    EXPECT_EQ(taken, second);
    EXPECT_EQ(queue.tryTake(taken), SnapshotQueue::Take::Closed);
}

TEST(SnapshotQueue, AHookSetOnAClosedQueueRunsAtOnce) {
    SnapshotQueue queue;
    queue.close();
    int wakes = 0;
    queue.onOffer([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace auralcrate::playback
