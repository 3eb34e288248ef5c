// The readers are shared by parties: a party past its share gives way to
// the others, long statements keep to their subset, the lookup reader stays
// free for the session check, and a lease that cannot be had in time fails
// as Unavailable instead of waiting on, and a read that waits for a reader
// leaves its handler thread to others meanwhile.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "db/open.h"
#include "db/reader_pool.h"
#include "db_fixture.h"
#include "http/turn_pool.h"
#include "support/party.h"
#include "testsupport/database_probe.h"

namespace auralcrate::db::testing {
namespace {

using namespace std::chrono_literals;

// Only the bound after which a read counts as stuck; nothing in these tests
// comes near it unless it waits for a held reader.
constexpr auto kStuck = 20s;
// Long enough that a lease which should succeed never meets it.
constexpr auto kPatientDeadline = 60s;

constexpr const char* kRead = "SELECT value FROM settings WHERE key = 'kept'";

// A read by party, on a thread of its own, that holds its reader at its
// first row until released (or finishes at once when hold is false).
class HeldRead {
public:
    enum class How { Short, Long, Lookup };
    HeldRead(Database& db, std::string party, How how, bool hold = true) {
        release_ = releasePromise_.get_future().share();
        done_ = std::async(std::launch::async, [this, &db, party = std::move(party), how, hold]() -> Status {
            support::PartyScope scope(party);
            auto visit = [&](const RowView&) {
                started_.set_value();
                if (hold) release_.wait();
            };
            switch (how) {
                case How::Short:
                    return finish(db.forEachRow(kRead, {}, visit));
                case How::Long: {
                    auto statement = db.prepareRead(kRead);
                    if (!statement) return finish(statement.error());
                    return finish(statement->forEachRow({}, visit));
                }
                case How::Lookup: {
                    auto row = db.lookupRow(kRead);
                    if (!row) return finish(row.error());
                    started_.set_value();
                    return finish(Status{});
                }
            }
            return finish(Status{});
        });
        startedFuture_ = started_.get_future();
    }
    ~HeldRead() {
        letGo();
        if (done_.valid()) done_.wait();
    }
    // Whether it holds its reader (or, for a lookup, read its row) in time.
    bool started() { return startedFuture_.wait_for(kStuck) == std::future_status::ready; }
    bool startedAlready() { return startedFuture_.wait_for(0s) == std::future_status::ready; }
    void letGo() {
        if (!released_) releasePromise_.set_value();
        released_ = true;
    }
    Status result() {
        letGo();
        return done_.get();
    }

private:
    Status finish(Status status) {
        if (!status) started_.set_value();  // failed: nothing more to wait for
        return status;
    }

    std::promise<void> started_;
    std::future<void> startedFuture_;
    std::promise<void> releasePromise_;
    std::shared_future<void> release_;
    bool released_ = false;
    std::future<Status> done_;
};

class ReaderSharesTest : public DbTest {
protected:
    void openWith(std::chrono::milliseconds deadline) {
        auto opened = Database::openWriter(dbPath());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        db_ = std::move(*opened);
        ASSERT_TRUE(db_->execScript("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                                    "INSERT INTO settings VALUES ('kept', 'v')")
                        .ok());
        ASSERT_TRUE(db_->openReaders({.readers = kReaderConnections, .leaseDeadline = deadline}).ok());
        ASSERT_EQ(DatabaseProbe::readers(*db_), kReaderConnections + 1);
    }
    // Waits until n leases wait for a reader.
    void waitForWaiters(std::size_t n) {
        for (int i = 0; i < 20000 && DatabaseProbe::waitingForReaders(*db_) < n; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(DatabaseProbe::waitingForReaders(*db_), n);
    }
    std::unique_ptr<Database> db_;
};

TEST_F(ReaderSharesTest, APartyPastItsShareGivesWayToANewcomer) {
    openWith(kPatientDeadline);
    // Alone, one party may take every shared reader.
    std::vector<std::unique_ptr<HeldRead>> admin;
    for (std::size_t i = 0; i < kReaderConnections; ++i) {
        admin.push_back(std::make_unique<HeldRead>(*db_, "admin", HeldRead::How::Short));
        ASSERT_TRUE(admin.back()->started());
    }
    // Its next read waits first, a newcomer's after it.
    HeldRead adminMore(*db_, "admin", HeldRead::How::Short);
    waitForWaiters(1);
    HeldRead bob(*db_, "bob", HeldRead::How::Short);
    waitForWaiters(2);
    // The first reader that comes free goes to bob.
    admin.front()->letGo();
    EXPECT_TRUE(bob.started());
    EXPECT_FALSE(adminMore.startedAlready());
    EXPECT_EQ(DatabaseProbe::waitingForReaders(*db_), 1u);
    admin.clear();
    EXPECT_TRUE(adminMore.started());
    EXPECT_TRUE(adminMore.result().ok());
    EXPECT_TRUE(bob.result().ok());
}

TEST_F(ReaderSharesTest, ALeaseThatCannotBeHadInTimeFailsAsUnavailable) {
    openWith(50ms);
    std::vector<std::unique_ptr<HeldRead>> admin;
    for (std::size_t i = 0; i < kReaderConnections; ++i) {
        admin.push_back(std::make_unique<HeldRead>(*db_, "admin", HeldRead::How::Short));
        ASSERT_TRUE(admin.back()->started());
    }
    struct Case {
        const char* what;
        std::function<Error()> read;
    };
    const Case cases[] = {
        {"query", [&] { return db_->query(kRead).error(); }},
        {"forEachRow", [&] { return db_->forEachRow(kRead, {}, [](const RowView&) {}).error(); }},
        {"prepareRead", [&] { return db_->prepareRead(kRead).error(); }},
        {"beginRead", [&] { return db_->beginRead().error(); }},
    };
    support::PartyScope bob("bob");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Error error = c.read();
        EXPECT_EQ(error.kind, ErrorKind::Unavailable);
        EXPECT_EQ(error.message, "the database is busy: no reader was free in time");
    }
    EXPECT_EQ(DatabaseProbe::waitingForReaders(*db_), 0u);
    admin.clear();
    EXPECT_TRUE(db_->query(kRead).ok());  // the readers serve again once free
}

TEST_F(ReaderSharesTest, TheSessionLookupIsAnsweredBesideEveryHeldReader) {
    openWith(kPatientDeadline);
    std::vector<std::unique_ptr<HeldRead>> held;
    for (std::size_t i = 0; i < kReaderConnections; ++i) {
        held.push_back(std::make_unique<HeldRead>(*db_, i % 2 ? "admin" : "carol", HeldRead::How::Short));
        ASSERT_TRUE(held.back()->started());
    }
    // Beside waiting reads, too.
    HeldRead waiting(*db_, "admin", HeldRead::How::Short);
    waitForWaiters(1);
    for (const char* party : {"bob", "admin", ""}) {
        SCOPED_TRACE(party);
        HeldRead lookup(*db_, party, HeldRead::How::Lookup);
        EXPECT_TRUE(lookup.started());
        EXPECT_TRUE(lookup.result().ok());
    }
    held.clear();
    EXPECT_TRUE(waiting.result().ok());
}

TEST_F(ReaderSharesTest, LongStatementsKeepToTheirSubsetOnePerParty) {
    openWith(50ms);
    HeldRead adminLong(*db_, "admin", HeldRead::How::Long);
    ASSERT_TRUE(adminLong.started());
    {
        // The same party's second long statement is refused in time...
        support::PartyScope admin("admin");
        auto second = db_->prepareRead(kRead);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().kind, ErrorKind::Unavailable);
    }
    // ...another party's is not,
    HeldRead carolLong(*db_, "carol", HeldRead::How::Long);
    ASSERT_TRUE(carolLong.started());
    EXPECT_TRUE(carolLong.startedAlready());
    {
        // but past the subset no party's is.
        support::PartyScope dave("dave");
        auto third = db_->prepareRead(kRead);
        ASSERT_FALSE(third.ok());
        EXPECT_EQ(third.error().kind, ErrorKind::Unavailable);
    }
    // The short reads of everyone still have the rest of the readers.
    std::vector<std::unique_ptr<HeldRead>> shortReads;
    for (std::size_t i = kLongStatementReaders; i < kReaderConnections; ++i) {
        shortReads.push_back(std::make_unique<HeldRead>(*db_, "admin", HeldRead::How::Short));
        EXPECT_TRUE(shortReads.back()->started());
    }
    for (auto& read : shortReads) EXPECT_TRUE(read->result().ok());
    EXPECT_TRUE(adminLong.result().ok());
    EXPECT_TRUE(carolLong.result().ok());
}

TEST_F(ReaderSharesTest, AReadWaitingForAReaderLeavesItsHandlerThreadToOthers) {
    openWith(kPatientDeadline);
    std::vector<std::unique_ptr<HeldRead>> held;
    for (std::size_t i = 0; i < kReaderConnections; ++i) {
        held.push_back(std::make_unique<HeldRead>(*db_, "p" + std::to_string(i), HeldRead::How::Short));
        ASSERT_TRUE(held.back()->started());
    }
    std::promise<void> answered;
    auto done = answered.get_future();
    {
        // One handler thread, and a read on it that must wait for a reader.
        http::TurnPool handlers(1);
        handlers.submit("reader", [&] { EXPECT_TRUE(db_->query(kRead).ok()); });
        waitForWaiters(1);
        handlers.submit("other", [&] { answered.set_value(); });
        EXPECT_EQ(done.wait_for(kStuck), std::future_status::ready);
        held.clear();  // the waiting read gets its reader and ends
    }
}

}  // namespace
}  // namespace auralcrate::db::testing
