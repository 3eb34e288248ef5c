// A fresh temporary folder per test, a captured program log, and small queries
// the database tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/open.h"
#include "support/log.h"

namespace auralcrate::db::testing {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/auralcrate-db-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The sink captures this, so it must not outlive the fixture. The mutex covers lines
        // logged from other threads.
        log::setSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            logLines_.emplace_back(line);
        });
    }
    void TearDown() override {
        // Detached first, because the lambda would otherwise point to a destroyed fixture. Members
        // of derived fixtures, such as an open database, are destroyed only after TearDown.
        log::setSink(nullptr);
        std::filesystem::remove_all(dir_);
    }

    std::string dbPath() const { return (dir_ / "auralcrate.db").string(); }

    // Returns a copy, so callers can inspect it without holding the lock.
    std::vector<std::string> logLines() {
        std::lock_guard lock(logMutex_);
        return logLines_;
    }
    void clearLog() {
        std::lock_guard lock(logMutex_);
        logLines_.clear();
    }

    // The database file without schema, for building older layouts by hand.
    std::unique_ptr<Database> rawDatabase() {
        auto opened = Database::openFile(dbPath());
        EXPECT_TRUE(opened.ok());
        return opened ? std::move(*opened) : nullptr;
    }

    std::filesystem::path dir_;

private:
    std::mutex logMutex_;
    std::vector<std::string> logLines_;
};

// A DbTest whose database is open and migrated before the test starts.
class OpenedDbTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        auto opened = open(dbPath());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        db_ = std::move(*opened);
    }

    std::unique_ptr<Database> db_;
};

// A failed query fails the test. A query that succeeds without a row only gives -1, which the
// caller's own comparison has to catch.
inline std::int64_t scalar(Executor& db, const std::string& sql, const Params& params = {}) {
    auto row = db.queryRow(sql, params);
    EXPECT_TRUE(row.ok()) << (row ? "" : row.error().message);
    if (!row || !row->has_value()) return -1;
    return (*row)->integer(0);
}

// Collects the first column as text, in query order. A failed query also gives an empty list, but
// marks the test as failed, so a check for emptiness cannot hide it.
inline std::vector<std::string> column(Executor& db, const std::string& sql, const Params& params = {}) {
    std::vector<std::string> out;
    auto rows = db.query(sql, params);
    EXPECT_TRUE(rows.ok()) << (rows ? "" : rows.error().message);
    if (!rows) return out;
    for (const auto& row : rows->rows) out.push_back(row.text(0));
    return out;
}

}  // namespace auralcrate::db::testing
