// Files of one pass that share a duplicate key, handled by parallel workers:
// a pause between the duplicate check and the insert lets every file pass the
// check before any is stored, which is when a second song could slip in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ingest/duplicate_claims.h"
#include "pass_fixture.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

class DuplicateRaceTest : public testing::PassTest {};

// Holds every file that passed the check until all expected files did (or a
// while has gone by, which is what happens when the check waits for the key).
class CheckBarrier {
public:
    explicit CheckBarrier(int expected) : expected_(expected) {}

    void arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        all_.notify_all();
        all_.wait_for(lock, std::chrono::seconds(2), [&] { return arrived_ >= expected_; });
    }

    int arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int expected_;
    int arrived_ = 0;
};

TEST_F(DuplicateRaceTest, FilesWithOneKeyBecomeOneSongWhateverTheParallelism) {
    std::vector<std::string> sources = {
        drop("Dup Band/Twins/Twin Song.flac", MediaTags{"Twin Song", "Dup Band", "Twins", ""}),
        drop("Dup Band/Twins/Twin Song.mp3", MediaTags{"Twin Song", "Dup Band", "Twins", ""}),
        drop("One/Anthem.ogg", MediaTags{"Anthem", "Choir", "One", ""}),
        drop("Two/Anthem.m4a", MediaTags{" ANTHEM", "choir ", "Two", ""}),
    };
    CheckBarrier barrier(static_cast<int>(sources.size()));
    ProcessSettings s = settings();
    s.parallel = 4;
    s.deleteAfterImport = true;
    s.afterDuplicateCheck = [&](const std::string&) { barrier.arrive(); };
    ASSERT_TRUE(ingestor_->process(s).ok());

    auto stored = songs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0].title == "Anthem" || stored[0].title == " ANTHEM") << stored[0].title;
    EXPECT_EQ(stored[1].title, "Twin Song");
    EXPECT_EQ(barrier.arrived(), 2);  // the second file of each pair was a duplicate at its check
    // The losers were skipped like any duplicate: counted as processed, their
    // sources removed, no second output file.
    jobs::ProcessStatus status = hub_->getStatus();
    EXPECT_EQ(status.processed, 4);
    EXPECT_EQ(status.failed, 0);
    for (const auto& source : sources) EXPECT_FALSE(fs::exists(source)) << source;
    std::size_t outputs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(processed_)) {
        if (entry.path().extension() == ".opus") ++outputs;
    }
    EXPECT_EQ(outputs, 2u);
}

TEST(DuplicateKeyTest, FoldsLikeTheDuplicateQuery) {
    struct Case {
        std::string artist, title, otherArtist, otherTitle;
        bool same;
    };
    const Case cases[] = {
        {"Dup Band", "Twin Song", "  dup band ", "TWIN SONG  ", true},
        {"Band", "Song", "Band", "Song!", false},
        {"A", "BC", "AB", "C", false},              // the two texts stay apart
        {"Émile", "Song", "émile", "song", false},  // only ASCII letters fold, as SQL LOWER does
        {"Tab\tBand", "Song", "tab\tband", "song", true},
        {"\tBand", "Song", "Band", "Song", false},  // TRIM removes spaces only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(duplicateKey(c.artist, c.title) == duplicateKey(c.otherArtist, c.otherTitle), c.same)
            << c.artist << " / " << c.title;
    }
}

TEST(DuplicateKeyClaimsTest, SecondClaimOfAKeyWaitsForTheFirstToEnd) {
    DuplicateKeyClaims claims;
    std::mutex mutex;
    std::vector<std::string> order;
    std::thread second;
    {
        auto first = claims.claim("k");
        second = std::thread([&] {
            auto hold = claims.claim("k");
            std::lock_guard lock(mutex);
            order.push_back("second");
        });
        auto other = claims.claim("other key");  // another key is never held up
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex);
        order.push_back("first done");
    }
    second.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first done", "second"}));
}

}  // namespace
}  // namespace auralcrate::ingest
