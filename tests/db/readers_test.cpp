// Reads beside the writer: a read outside a transaction runs on a reader, so it
// neither waits for a write transaction nor for another long read.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "db/open.h"
#include "db_fixture.h"

namespace auralcrate::db::testing {
namespace {

using namespace std::chrono_literals;

// Only the bound after which a read counts as stuck behind the holder; no
// read of these tests comes near it unless it waits.
constexpr auto kStuck = 20s;

// Runs hold(release) on a thread of its own until the test lets go. hold
// calls ready() once it holds what it holds.
class Holder {
public:
    explicit Holder(
        std::function<void(const std::function<void()>& ready, std::shared_future<void> release)> hold)
        : release_(releasePromise_.get_future().share()) {
        std::future<void> ready = readyPromise_.get_future();
        thread_ = std::thread(
            [this, hold = std::move(hold)] { hold([this] { readyPromise_.set_value(); }, release_); });
        ready.wait();
    }
    ~Holder() {
        letGo();
        thread_.join();
    }
    void letGo() {
        if (!released_) releasePromise_.set_value();
        released_ = true;
    }

private:
    std::promise<void> readyPromise_;
    std::promise<void> releasePromise_;
    std::shared_future<void> release_;
    bool released_ = false;
    std::thread thread_;
};

// Whether work finished while the holder still held; the holder lets go
// either way, so a read that waits for it ends too.
template <typename Work>
bool finishesWhileHeld(Holder& holder, Work work) {
    auto done = std::async(std::launch::async, std::move(work));
    const bool inTime = done.wait_for(kStuck) == std::future_status::ready;
    holder.letGo();
    done.get();
    return inTime;
}

class ReadersTest : public OpenedDbTest {
protected:
    void SetUp() override {
        OpenedDbTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(db_->exec("INSERT INTO settings (key, value) VALUES ('kept', 'before')").ok());
    }
};

TEST_F(ReadersTest, EveryReadCompletesWhileAnotherThreadHoldsAWriteTransaction) {
    struct Case {
        const char* what;
        std::function<std::string(Database&)> read;
    };
    const char* sql = "SELECT value FROM settings WHERE key = 'kept'";
    const Case cases[] = {
        {"query", [&](Database& db) { return db.query(sql).value().rows.at(0).text(0); }},
        {"queryRow", [&](Database& db) { return db.queryRow(sql).value()->text(0); }},
        {"forEachRow",
         [&](Database& db) {
             std::string seen;
             EXPECT_TRUE(db.forEachRow(sql, {}, [&](const RowView& row) { seen = row.text(0); }).ok());
             return seen;
         }},
        {"prepareRead",
         [&](Database& db) { return db.prepareRead(sql).value().query().value().rows.at(0).text(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Holder writer([&](const std::function<void()>& ready, std::shared_future<void> release) {
            auto tx = db_->begin(Database::Mode::Immediate);
            ASSERT_TRUE(tx.ok());
            ASSERT_TRUE(tx->exec("UPDATE settings SET value = 'during' WHERE key = 'kept'").ok());
            ready();
            release.wait();  // rolled back when it goes
        });
        std::string seen;
        EXPECT_TRUE(finishesWhileHeld(writer, [&] { seen = c.read(*db_); }));
        EXPECT_EQ(seen, "before");  // the last commit, not the open transaction's change
    }
}

TEST_F(ReadersTest, ALongReadHoldsOneReaderAndNeitherTheOthersNorTheWriter) {
    // The inspector's kind of statement, held at its first row by the test.
    Holder longRead([&](const std::function<void()>& ready, std::shared_future<void> release) {
        auto statement = db_->prepareRead(
            "SELECT n FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3) "
            "SELECT n FROM c)");
        ASSERT_TRUE(statement.ok());
        ASSERT_TRUE(statement->readOnly());
        bool first = true;
        EXPECT_TRUE(statement
                        ->forEachRow({},
                                     [&](const RowView&) {
                                         if (!first) return;
                                         first = false;
                                         ready();
                                         release.wait();
                                     })
                        .ok());
    });
    std::vector<std::string> seen;
    EXPECT_TRUE(finishesWhileHeld(longRead, [&] {
        // As many reads at once as there are other readers, and a write.
        std::vector<std::future<std::string>> reads;
        for (std::size_t i = 0; i + 1 < kReaderConnections; ++i) {
            reads.push_back(std::async(std::launch::async, [&] {
                auto row = db_->queryRow("SELECT value FROM settings WHERE key = 'kept'");
                return row.ok() && row->has_value() ? (*row)->text(0) : std::string("failed");
            }));
        }
        EXPECT_TRUE(db_->exec("UPDATE settings SET value = 'after' WHERE key = 'kept'").ok());
        for (auto& read : reads) seen.push_back(read.get());
    }));
    for (const std::string& value : seen) EXPECT_TRUE(value == "before" || value == "after") << value;
    EXPECT_EQ(seen.size(), kReaderConnections - 1);
}

// A text that only looks like a read is found out once and runs on the
// writer; a reader would refuse it.
TEST_F(ReadersTest, AQueryThatWritesRunsOnTheWriter) {
    const char* sql = "UPDATE settings SET value = value || '+' WHERE key = 'kept' RETURNING value";
    for (const char* expected : {"before+", "before++"}) {
        auto row = db_->queryRow(sql);
        ASSERT_TRUE(row.ok()) << row.error().message;
        ASSERT_TRUE(row->has_value());
        EXPECT_EQ((*row)->text(0), expected);
    }
    EXPECT_EQ(column(*db_, "SELECT value FROM settings WHERE key = 'kept'"),
              std::vector<std::string>{"before++"});
}

}  // namespace
}  // namespace auralcrate::db::testing
