/*
 * Builds queues through SongQueue::Builder and reads them back by index and by id, then compares
 * queues that were built separately. Entries go in as compact JSON text or as nulls, and build()
 * turns them into the one block of text that the entries handed out later point into.
 */
#include "playback/song_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace auralcrate::playback {
namespace {

// Entries of every size, nulls among them: each comes back whole from the one
// text, wherever the queue noted its starts.
TEST(SongQueue, EveryEntryComesBackWhole) {
    std::vector<std::string> entries;
    for (int i = 0; i < 300; ++i) {
        // Tested first, so 10 becomes a null (10 % 7 is 3) and the long entries are 60, 110, 160,
        // 210 and 260.
        if (i % 7 == 3) {
            entries.push_back("null");
        } else if (i % 50 == 10) {
            entries.push_back(R"({"id":"big)" + std::to_string(i) + R"(","pad":")" + std::string(9000, 'p') +
                              "\"}");
        } else if (i % 2 == 0) {
            entries.push_back("{}");
        } else {
            // Brackets and escaped quotes inside strings: a scan that counted brackets without
            // tracking strings would end this entry too early.
            entries.push_back(R"({"id":"s)" + std::to_string(i) +
                              R"(","n":[1,{"a":"x,}]"}],"t":"\"quoted\""})");
        }
    }
    SongQueue::Builder builder;
    for (const std::string& entry : entries) builder.addCompact(entry);
    const SongQueue queue = builder.build();
    ASSERT_EQ(queue.size(), entries.size());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SongObject entry = queue.at(i);
        if (entries[i] == "null") {
            EXPECT_FALSE(entry.present()) << i;
        } else {
            EXPECT_EQ(entry.text(), entries[i]) << i;
            EXPECT_TRUE(entry.sharesTextWith(queue.block()));
        }
        bytes += entries[i].size();
    }
    // Nulls count with their four characters, while separators between entries do not.
    EXPECT_EQ(queue.songBytes(), bytes);
    EXPECT_EQ(queue.findId("s201"), 201u);
    EXPECT_EQ(queue.findId("big260"), 260u);
    // Entry 0 is the first "{}", ahead of the first null at 3.
    EXPECT_EQ(queue.findId(""), 0u);  // "{}" has no id, as a null entry
    EXPECT_FALSE(queue.findId("missing").has_value());
}

TEST(SongQueue, EqualQueuesAreFoundEqualWithoutSharingTheirText) {
    const auto make = [](const std::string& last) {
        SongQueue::Builder builder;
        builder.addCompact(R"({"id":"a"})");
        builder.addNull();
        builder.addCompact(last);
        return builder.build();
    };
    EXPECT_EQ(make(R"({"id":"b"})"), make(R"({"id":"b"})"));
    EXPECT_NE(make(R"({"id":"b"})"), make(R"({"id":"c"})"));
    // One id is the start of the other, so the lengths differ too.
    EXPECT_NE(make(R"({"id":"b"})"), make(R"({"id":"bb"})"));
    EXPECT_EQ(SongQueue(), SongQueue::Builder().build());
}

}  // namespace
}  // namespace auralcrate::playback
