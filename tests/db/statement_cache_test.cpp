// The statements exec and query keep per SQL text: reset after each use, no
// bindings carried over, and never prepared under another statement's hidden columns.
#include "db/open.h"
#include "db_fixture.h"
#include "testsupport/database_probe.h"

namespace auralcrate::db::testing {
namespace {

using StatementCacheTest = DbTest;

TEST_F(StatementCacheTest, OneStatementPerTextServesEveryCallWithItsOwnValues) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Database& db = **opened;
    ASSERT_TRUE(db.execScript("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)").ok());
    const std::size_t before = DatabaseProbe::keptStatements(db);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(db.exec("INSERT INTO t (name) VALUES (?)", {"n" + std::to_string(i)}).ok());
    }
    for (int i = 0; i < 50; i += 7) {
        auto row = db.queryRow("SELECT id, name FROM t WHERE name = ?", {"n" + std::to_string(i)});
        ASSERT_TRUE(row.ok() && row->has_value());
        EXPECT_EQ((*row)->text(1), "n" + std::to_string(i));
    }
    EXPECT_EQ(DatabaseProbe::keptStatements(db), before + 2);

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

TEST_F(StatementCacheTest, PastTheBoundTheLeastRecentlyUsedTextGoes) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    for (std::size_t i = 0; i < kMaxKeptStatements + 20; ++i) {
        auto row = db.queryRow("SELECT " + std::to_string(i));
        ASSERT_TRUE(row.ok() && row->has_value());
        EXPECT_EQ((*row)->integer(0), static_cast<std::int64_t>(i));
        // The first text stays in use all along.
        ASSERT_TRUE(db.queryRow("SELECT 0").ok());
    }
    EXPECT_EQ(DatabaseProbe::keptStatements(db), kMaxKeptStatements);
    EXPECT_TRUE(DatabaseProbe::writerKeeps(db, "SELECT 0"));
    EXPECT_FALSE(DatabaseProbe::writerKeeps(db, "SELECT 1"));
    EXPECT_TRUE(DatabaseProbe::writerKeeps(db, "SELECT " + std::to_string(kMaxKeptStatements + 19)));
    // A text past the bound still reports its errors.
    EXPECT_FALSE(db.query("SELECT FROM nowhere").ok());
}

// One budget for the writer and the readers together: the connection that
// keeps the most gives way to the one that asks.
TEST_F(StatementCacheTest, TheBoundHoldsOverTheWriterAndTheReadersTogether) {
    auto opened = open(dbPath());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Database& db = **opened;
    ASSERT_GT(DatabaseProbe::readers(db), 1u);
    ASSERT_TRUE(db.execScript("CREATE TABLE t (n INTEGER)").ok());
    for (std::size_t i = 0; i < kMaxKeptStatements; ++i)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (" + std::to_string(i) + ")").ok());
    EXPECT_EQ(DatabaseProbe::keptStatements(db), kMaxKeptStatements);
    for (std::size_t i = 0; i < kMaxKeptStatements / 2; ++i) {
        auto row = db.queryRow("SELECT count(*) + " + std::to_string(i) + " FROM t");
        ASSERT_TRUE(row.ok() && row->has_value()) << i;
        EXPECT_EQ((*row)->integer(0), static_cast<std::int64_t>(kMaxKeptStatements + i));
    }
    EXPECT_EQ(DatabaseProbe::keptStatements(db), kMaxKeptStatements);
    EXPECT_EQ(DatabaseProbe::writerKept(db), kMaxKeptStatements / 2);
}

TEST_F(StatementCacheTest, AKeptStatementFollowsSchemaChangesAndCountsOnlyItsOwnRows) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    ASSERT_TRUE(db.execScript("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2)").ok());
    EXPECT_EQ(db.query("SELECT * FROM t")->columns.size(), 1u);
    ASSERT_TRUE(db.execScript("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'x'").ok());
    auto rows = db.query("SELECT * FROM t");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->columns.size(), 2u);
    EXPECT_EQ(rows->rows.at(0).text(1), "x");

    EXPECT_EQ(db.exec("DELETE FROM t").value(), 2);
    EXPECT_EQ(db.exec("DROP TABLE t").value(), 0);
}

TEST_F(StatementCacheTest, HiddenColumnsNeverReachOtherStatements) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    ASSERT_TRUE(db.execScript("CREATE TABLE s (k TEXT, secret TEXT); INSERT INTO s VALUES ('a', 'b')").ok());
    auto tx = db.begin();
    ASSERT_TRUE(tx.ok());
    {
        auto hidden = tx->prepare("SELECT secret FROM s", PrepareOptions{{{"s", "secret"}}});
        ASSERT_TRUE(hidden.ok());
        // Statements prepared while the hiding one lives, kept ones among them, read the column.
        auto plain = tx->queryRow("SELECT secret FROM s WHERE k = ?", {"a"});
        ASSERT_TRUE(plain.ok() && plain->has_value());
        EXPECT_EQ((*plain)->text(0), "b");
        auto first = hidden->query();
        ASSERT_TRUE(first.ok());
        ASSERT_EQ(first->rows.size(), 1u);
        EXPECT_TRUE(first->rows[0].isNull(0));
        // A schema change prepares the hiding statement again, still hiding.
        ASSERT_TRUE(tx->execScript("CREATE TABLE other (x INTEGER)").ok());
        auto again = hidden->query();
        ASSERT_TRUE(again.ok());
        ASSERT_EQ(again->rows.size(), 1u);
        EXPECT_TRUE(again->rows[0].isNull(0));
    }
    ASSERT_TRUE(tx->commit().ok());
    auto kept = db.queryRow("SELECT secret FROM s WHERE k = ?", {"a"});
    ASSERT_TRUE(kept.ok() && kept->has_value());
    EXPECT_EQ((*kept)->text(0), "b");
}

}  // namespace
}  // namespace auralcrate::db::testing
