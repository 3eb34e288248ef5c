// The server starts whatever else has its database open (a shell, a backup
// tool, a script): an idle connection, an open read transaction, a short
// write, each with the frames it wrote still in the log or not. A file of a
// newer version is refused beside them too, without a byte of it changed.
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "db/migrations/migrations.h"
#include "db_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::db::testing {
namespace {

using namespace std::chrono_literals;

enum class Other { Idle, Reading, Writing };

struct Case {
    const char* what;
    Other other;
    bool framesInLog;  // the other program wrote since the server stopped
};

const Case kCases[] = {
    {"an idle connection after one read", Other::Idle, false},
    {"an idle connection that wrote", Other::Idle, true},
    {"an open read transaction", Other::Reading, false},
    {"an open read transaction after a write", Other::Reading, true},
    {"a short write", Other::Writing, false},
    {"a short write after another", Other::Writing, true},
};

class OpenBesideOthersTest : public DbTest {
protected:
    // A database the server made and stopped with, and a row in it.
    void serverRanOnce() {
        auto db = open(dbPath());
        ASSERT_TRUE(db.ok()) << db.error().message;
        ASSERT_TRUE((*db)->exec("INSERT INTO settings (key, value) VALUES ('kept', 'before')").ok());
    }

    // Another program's connection, left as the case says.
    std::unique_ptr<Database> connectOther(const Case& c) {
        auto other = rawDatabase();
        EXPECT_TRUE(other->exec("PRAGMA wal_autocheckpoint = 0").ok());
        if (c.framesInLog)
            EXPECT_TRUE(other->exec("INSERT INTO settings (key, value) VALUES ('other', 'wrote')").ok());
        EXPECT_EQ(scalar(*other, "SELECT count(*) FROM settings WHERE key = 'kept'"), 1);
        if (c.other == Other::Reading)
            EXPECT_TRUE(other->execScript("BEGIN; SELECT count(*) FROM settings;").ok());
        if (c.other == Other::Writing)
            EXPECT_TRUE(
                other->execScript("BEGIN IMMEDIATE; INSERT INTO settings (key, value) VALUES ('late', 'w');")
                    .ok());
        return other;
    }
};

TEST_F(OpenBesideOthersTest, TheServerStartsAndWritesBesideAnotherConnection) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        serverRanOnce();
        auto other = connectOther(c);
        std::future<void> writeEnds;
        if (c.other == Other::Writing) {
            // The other program's write lasts a moment; the server waits for it as a writer does.
            writeEnds = std::async(std::launch::async, [&] {
                std::this_thread::sleep_for(300ms);
                EXPECT_TRUE(other->exec("COMMIT").ok());
            });
        }

        auto db = open(dbPath());
        ASSERT_TRUE(db.ok()) << db.error().message;
        EXPECT_EQ(scalar(**db, "SELECT count(*) FROM settings WHERE key = 'kept' AND value = 'before'"), 1);
        EXPECT_EQ(scalar(**db, "SELECT count(*) FROM settings WHERE key = 'other'"), c.framesInLog ? 1 : 0);
        EXPECT_TRUE((*db)->exec("INSERT INTO settings (key, value) VALUES ('after', 'start')").ok());
        EXPECT_EQ(scalar(**db, "SELECT count(*) FROM settings WHERE key = 'after'"), 1);
        if (writeEnds.valid()) writeEnds.get();
        if (c.other == Other::Writing)
            EXPECT_EQ(scalar(**db, "SELECT count(*) FROM settings WHERE key = 'late'"), 1);
        db->reset();
        other.reset();
    }
}

// Every file of the folder by name, with its bytes; the log's index is the
// live connection's to write, so only its presence counts.
std::map<std::string, std::string> folderBytes(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name] = name.ends_with("-shm") ? std::string() : testsupport::readFile(entry.path());
    }
    return files;
}

TEST_F(OpenBesideOthersTest, ANewerDatabaseIsRefusedBesideAnotherConnectionAndLeftAsItWas) {
    const std::int64_t highest = migrations::all().back().version;
    for (const Case& c : kCases) {
        if (c.other == Other::Writing) continue;  // a refusal has nothing to wait for
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        serverRanOnce();
        {
            auto newer = rawDatabase();
            ASSERT_TRUE(
                newer
                    ->exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, 5)", {highest + 1})
                    .ok());
        }
        auto other = connectOther(c);
        const auto before = folderBytes(dir_);

        auto db = open(dbPath());
        ASSERT_FALSE(db.ok());
        EXPECT_EQ(db.error().message,
                  "the database was written by a newer version: its schema is at version " +
                      std::to_string(highest + 1) + ", this version knows up to " + std::to_string(highest));
        EXPECT_EQ(folderBytes(dir_), before);
        other.reset();
    }
}

}  // namespace
}  // namespace auralcrate::db::testing
