// Prepared statements are kept per SQL text and reset after each use.
#include "db_fixture.h"

namespace auralcrate::db::testing {
namespace {

using StatementCacheTest = DbTest;

TEST_F(StatementCacheTest, OneStatementPerTextServesEveryCallWithItsOwnValues) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Database& db = **opened;
    ASSERT_TRUE(db.execScript("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)").ok());
    const std::size_t before = db.cachedStatements();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(db.exec("INSERT INTO t (name) VALUES (?)", {"n" + std::to_string(i)}).ok());
    }
    for (int i = 0; i < 50; i += 7) {
        auto row = db.queryRow("SELECT id, name FROM t WHERE name = ?", {"n" + std::to_string(i)});
        ASSERT_TRUE(row.ok() && row->has_value());
        EXPECT_EQ((*row)->text(1), "n" + std::to_string(i));
    }
    EXPECT_EQ(db.cachedStatements(), before + 2);

    // A failed step leaves the kept statement usable, its old bindings cleared.
    auto duplicate = db.exec("INSERT INTO t (name) VALUES (?)", {"n1"});
    ASSERT_FALSE(duplicate.ok());
    EXPECT_TRUE(isUniqueViolation(duplicate.error()));
    ASSERT_TRUE(db.exec("INSERT INTO t (name) VALUES (?)", {"fresh"}).ok());
    auto nullName = db.exec("INSERT INTO t (name) VALUES (?)");  // unbound: NULL, not the last value
    ASSERT_TRUE(nullName.ok());
    auto nulls = db.queryRow("SELECT COUNT(*) FROM t WHERE name IS NULL");
    ASSERT_TRUE(nulls.ok() && nulls->has_value());
    EXPECT_EQ((*nulls)->integer(0), 1);
}

TEST_F(StatementCacheTest, TextsPastTheBoundArePreparedForOneUse) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    for (std::size_t i = 0; i < kMaxCachedStatements + 20; ++i) {
        auto row = db.queryRow("SELECT " + std::to_string(i));
        ASSERT_TRUE(row.ok() && row->has_value());
        EXPECT_EQ((*row)->integer(0), static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(db.cachedStatements(), kMaxCachedStatements);
}

}  // namespace
}  // namespace auralcrate::db::testing
