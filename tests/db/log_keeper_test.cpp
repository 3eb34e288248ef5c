// The write-ahead log stays small under steady reads: a log that grew while
// readers held old snapshots is truncated at the next look once they let go,
// a log the load left behind goes at the look after it settled, and a
// truncation never fails a long statement that runs meanwhile.
#include "db/log_keeper.h"

#include <future>
#include <string>

#include "db/connection.h"
#include "db/open.h"
#include "db_fixture.h"

namespace auralcrate::db::testing {
namespace {

constexpr int kRowBytes = 16384;

class LogKeeperTest : public OpenedDbTest {
protected:
    void SetUp() override {
        OpenedDbTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(db_->execScript("CREATE TABLE filler (id INTEGER PRIMARY KEY, bytes TEXT)").ok());
    }
    void write(int rows) {
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(
                db_->exec("INSERT INTO filler (bytes) VALUES (?)", {std::string(kRowBytes, 'x')}).ok());
    }
    // Writes rows while a reader holds a snapshot from before them: no
    // checkpoint gets past it, so the log grows by every write.
    void writeBesideAHeldSnapshot(int rows) {
        std::promise<void> holding;
        std::promise<void> release;
        auto reader = std::async(std::launch::async, [&] {
            bool first = true;
            EXPECT_TRUE(db_->forEachRow("SELECT id FROM filler UNION ALL SELECT 0", {},
                                        [&](const RowView&) {
                                            if (!first) return;
                                            first = false;
                                            holding.set_value();
                                            release.get_future().wait();
                                        })
                            .ok());
        });
        holding.get_future().wait();
        write(rows);
        release.set_value();
        reader.get();
    }
};

TEST_F(LogKeeperTest, ALogThatGrewBesideReadersIsTruncatedOnceTheyLetGo) {
    LogKeeper keeper(*db_, std::chrono::milliseconds(0));
    // Snapshots that move on between bursts of writes, as steady reads do.
    for (int burst = 0; burst < 4; ++burst) writeBesideAHeldSnapshot(150);
    ASSERT_GT(logSize(*db_), kLogTruncateAbove);
    EXPECT_EQ(keeper.look(), 0);
    EXPECT_EQ(scalar(*db_, "SELECT count(*) FROM filler"), 600);
}

TEST_F(LogKeeperTest, ALogTheLoadLeftBehindGoesOnceItStopsGrowing) {
    LogKeeper keeper(*db_, std::chrono::milliseconds(0));
    write(50);
    const std::int64_t left = logSize(*db_);
    ASSERT_GT(left, 0);
    ASSERT_LT(left, kLogTruncateAbove);
    EXPECT_EQ(keeper.look(), left);  // the first look only notes it
    write(10);
    EXPECT_GT(keeper.look(), left);  // still growing: the load goes on
    EXPECT_EQ(keeper.look(), 0);     // settled since the last look
}

TEST_F(LogKeeperTest, ATruncationBesideALongStatementLeavesItRunning) {
    write(10);
    std::promise<void> holding;
    std::promise<void> release;
    auto longRead = std::async(std::launch::async, [&] {
        auto statement = db_->prepareRead("SELECT id FROM filler");
        EXPECT_TRUE(statement.ok());
        if (!statement) return std::int64_t{-1};
        std::int64_t rows = 0;
        EXPECT_TRUE(statement
                        ->forEachRow({},
                                     [&](const RowView&) {
                                         if (rows++ == 0) {
                                             holding.set_value();
                                             release.get_future().wait();
                                         }
                                     })
                        .ok());
        return rows;
    });
    holding.get_future().wait();
    write(10);
    auto truncated = db_->truncateLog(std::chrono::milliseconds(0));
    ASSERT_TRUE(truncated.ok()) << truncated.error().message;
    EXPECT_FALSE(*truncated);  // the long read still sees part of the log
    release.set_value();
    EXPECT_EQ(longRead.get(), 10);
    truncated = db_->truncateLog(std::chrono::milliseconds(0));
    ASSERT_TRUE(truncated.ok());
    EXPECT_TRUE(*truncated);
    EXPECT_EQ(logSize(*db_), 0);
}

}  // namespace
}  // namespace auralcrate::db::testing
