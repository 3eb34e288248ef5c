// The request log's writer thread: nothing accepted is lost, overload drops and counts.
#include "http/queued_line_writer.h"

#include "support/log.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace auralcrate::http {
namespace {

TEST(QueuedLineWriter, WritesEveryAcceptedLineInOrderBeforeItStops) {
    std::string written;
    {
        // The queue holds 10000 lines and only 5000 are written, so no write can be refused. The
        // sink appends to written without a lock, so the test reads the string only after the
        // scope of the writer has closed.
        QueuedLineWriter writer([&](std::string_view lines) { written += lines; }, 10000);
        for (int i = 0; i < 5000; ++i) ASSERT_TRUE(writer.write(std::to_string(i) + "\n"));
    }
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(written, expected);
}

TEST(QueuedLineWriter, DropsAndCountsWhenTheQueueIsFull) {
    std::mutex mutex;
    std::condition_variable changed;
    bool blocked = false;
    bool release = false;
    std::string written;
    std::vector<std::string> logged;
    // The sink captures mutex and logged, which are locals of this test, so it has to be taken out
    // again before they go away.
    log::setSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        logged.emplace_back(line);
    });
    {
        QueuedLineWriter writer(
            [&](std::string_view lines) {
                std::unique_lock lock(mutex);
                blocked = true;
                changed.notify_all();
                // Waiting gives the mutex back, so the test can take it to set release. The flag
                // stays true, so later batches pass straight through.
                changed.wait(lock, [&] { return release; });
                written += lines;
            },
            3);
        ASSERT_TRUE(writer.write("first\n"));
        {
            // Without this wait "first" could still take one of the three places in the queue, and
            // fewer than three of the next lines would be accepted.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return blocked; });  // the writer holds "first"
        }
        int accepted = 0;
        for (int i = 0; i < 10; ++i) accepted += writer.write("line\n") ? 1 : 0;
        EXPECT_EQ(accepted, 3);
        EXPECT_EQ(writer.dropped(), 7u);
        {
            // This has to happen while the writer still exists: its destructor writes the queued
            // lines, which it could not do with the sink still blocked.
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
    }
    log::setSink(nullptr);
    EXPECT_EQ(written, "first\nline\nline\nline\n");
    EXPECT_EQ(logged, std::vector<std::string>{"request log: 7 lines dropped under load"});
}

// Lines that come while the writer pauses after a batch go out together in
// the next one, and stopping ends the pause at once instead of after it.
TEST(QueuedLineWriter, LinesGatherDuringThePauseAndStoppingEndsIt) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> batches;
    {
        QueuedLineWriter writer(
            [&](std::string_view lines) {
                std::lock_guard lock(mutex);
                batches.emplace_back(lines);
                changed.notify_all();
            },
            100, std::chrono::hours(1));
        ASSERT_TRUE(writer.write("a\n"));
        {
            std::unique_lock lock(mutex);
            // "a" has to be out before "b" and "c" are written, or the three could leave as one
            // batch.
            changed.wait(lock, [&] { return !batches.empty(); });
        }
        ASSERT_TRUE(writer.write("b\n"));
        ASSERT_TRUE(writer.write("c\n"));
    }
    EXPECT_EQ(batches, (std::vector<std::string>{"a\n", "b\nc\n"}));
}

}  // namespace
}  // namespace auralcrate::http
