/*
 * Checks the figures of the administrator's stats route against the three places they come from:
 * database rows, the shared job status and a cached storage size. Each test prepares these, sends
 * one or more requests through the router and compares the JSON. The storage size is taken from
 * the cache if a number is there; otherwise the processed folder is measured and the result
 * stored. Files must therefore be written before the first request, because later ones repeat the
 * cached number.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"
#include "cache/cache.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

class AdminStatsTest : public fixtures::AdminTest {
protected:
    // The fixed clock makes lastScan predictable, and the stored settings point the route at this
    // test's own scratch folder.
    AdminStatsTest() {
        clock.setSeconds(1'700'000'000);
        config::Settings s;
        s.processedDir = library.path().string();
        store(s);
    }
    std::optional<std::int64_t> cachedBytes() { return cache.getInt(std::string(cache::kStorageBytesKey)); }

    ::testsupport::ScratchDir library;
};

// The files lie two folders deep and the cover counts too: 300 + 20 = 320 bytes. Of three songs
// only the two ready ones are counted. The one in state "processing" does not raise
// processingCount, which follows the running pass and not the rows.
TEST_F(AdminStatsTest, IdleLibraryCountsMeasuresAndCachesTheStorage) {
    ::testsupport::writeFile(library.path() / "A" / "B" / "one.opus", std::string(300, 'x'));
    ::testsupport::writeFile(library.path() / "A" / "B" / "cover.webp", std::string(20, 'c'));
    insertSong("s1", "ready");
    insertSong("s2", "ready");
    insertSong("s3", "processing");
    insertPending("p1", "/u/a.mp3", 1);
    // A finished pass leaves its counters; nothing is processing any more.
    jobStatus.updateStatus([](jobs::ProcessStatus& s) {
        s.total = 9;
        s.processed = 4;
        s.failed = 1;
        s.currentFile = "Complete";
        s.errors = std::vector<std::string>{"x.mp3: broken"};
    });

    auto response = adminGet("/api/admin/stats");
    ASSERT_EQ(response.status, 200) << response.body;
    const json expected = {
        {"songCount", 2},
        {"playableCount", 2},
        {"pendingCount", 1},
        {"processingCount", 0},
        {"storageBytes", 320},
        {"lastScan", 1'700'000'000},
        {"scanRunning", false},
        {"processStatus",
         {{"total", 9},
          {"processed", 4},
          {"failed", 1},
          {"current_file", "Complete"},
          {"running", false},
          {"errors", {"x.mp3: broken"}}}},
    };
    EXPECT_EQ(body(response), expected);
    EXPECT_EQ(cachedBytes(), 320);

    // A present entry is used as it is: new files do not show until the stream measures again.
    ::testsupport::writeFile(library.path() / "later.opus", std::string(1000, 'y'));
    // Measuring again would give 1320.
    EXPECT_EQ(body(adminGet("/api/admin/stats"))["storageBytes"], 320);
}

// What is left is the total less processed and failed: 10 - 2 - 1 = 7. The cached 777 cannot come
// from the empty folder, so it proves that the cache was read.
TEST_F(AdminStatsTest, RunningPassReportsWhatIsLeftOfIt) {
    cache.setInt(std::string(cache::kStorageBytesKey), 777);
    jobStatus.updateStatus([](jobs::ProcessStatus& s) {
        s.running = true;
        s.total = 10;
        s.processed = 2;
        s.failed = 1;
        s.currentFile = "song.flac";
        s.errors = std::vector<std::string>{};
    });
    const json reply = body(adminGet("/api/admin/stats"));
    EXPECT_EQ(reply["processingCount"], 7);
    EXPECT_EQ(reply["scanRunning"], true);
    EXPECT_EQ(reply["storageBytes"], 777);
    EXPECT_EQ(reply["processStatus"]["current_file"], "song.flac");
    EXPECT_EQ(reply["processStatus"]["errors"], json::array());
}

// A missing folder counts as 0 bytes, and that zero is stored like any other size.
TEST_F(AdminStatsTest, MissingDirectoryWithEmptyCacheMeasuresAndStoresZero) {
    config::Settings s;
    s.processedDir = library.file("does-not-exist");
    store(s);
    const json reply = body(adminGet("/api/admin/stats"));
    EXPECT_EQ(reply["storageBytes"], 0);
    EXPECT_EQ(cachedBytes(), 0);
}

// The unusable text is overwritten with the measured number, so the next request finds a valid
// entry.
TEST_F(AdminStatsTest, CachedTextThatIsNoNumberIsMeasuredAgain) {
    ::testsupport::writeFile(library.path() / "one.opus", std::string(64, 'x'));
    cache.set(std::string(cache::kStorageBytesKey), "lots");
    EXPECT_EQ(body(adminGet("/api/admin/stats"))["storageBytes"], 64);
    EXPECT_EQ(cachedBytes(), 64);
}

// Dropping the table makes only the pending count fail; the songs are still counted and the status
// stays 200.
TEST_F(AdminStatsTest, FailingCountsReadZeroAndTheRouteStillAnswers) {
    ASSERT_TRUE(db->exec("DROP TABLE pending_metadata").ok());
    insertSong("s1", "ready");
    auto response = adminGet("/api/admin/stats");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(body(response)["pendingCount"], 0);
    EXPECT_EQ(body(response)["songCount"], 1);
}

}  // namespace
}  // namespace auralcrate::api
