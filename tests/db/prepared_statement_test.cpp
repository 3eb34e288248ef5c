// Statements prepared on their own: the unparsed rest, the read-only flag,
// hidden columns and reuse inside a transaction.
#include <gtest/gtest.h>

#include "db/database.h"
#include "testsupport/test_database.h"

namespace auralcrate::db {
namespace {

TEST(PreparedStatementTest, TheRestIsReportedAndNeverRun) {
    auto database = testsupport::openTestDatabase();
    ASSERT_TRUE(database->execScript("CREATE TABLE t (a INTEGER)").ok());
    {
        // The text is cut right after the first semicolon, so the rest keeps its leading space.
        auto statement = database->prepare("INSERT INTO t VALUES (1); DROP TABLE t");
        ASSERT_TRUE(statement.ok());
        EXPECT_EQ(statement->rest(), " DROP TABLE t");
        EXPECT_FALSE(statement->restIsBlank());
        EXPECT_FALSE(statement->readOnly());
        EXPECT_EQ(statement->exec().value(), 1);
    }
    // This read succeeds only while the table still exists, so it shows that exec ran the INSERT
    // once and left the DROP alone.
    auto count = database->queryRow("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.ok());
    EXPECT_EQ((*count)->integer(0), 1);
}

TEST(PreparedStatementTest, BlankRests) {
    auto database = testsupport::openTestDatabase();
    struct Case {
        const char* sql;
        bool blank;
    } cases[] = {{"SELECT 1", true},
                 {"SELECT 1;  ", true},
                 {"SELECT 1; -- x", true},
                 {"SELECT 1; /* y */ ;", true},
                 {"SELECT 1; SELECT 2", false},
                 {"SELECT 1; garbage", false}};
    // The rest is judged without being compiled: "garbage" does not fail prepare, it only makes
    // the rest not blank, while spaces, comments and a lone semicolon leave it blank.
    for (const auto& c : cases) {
        auto statement = database->prepare(c.sql);
        ASSERT_TRUE(statement.ok()) << c.sql;
        EXPECT_EQ(statement->restIsBlank(), c.blank) << c.sql;
        EXPECT_TRUE(statement->readOnly()) << c.sql;
    }
    // A text without any statement is an error from prepare, not an empty statement.
    EXPECT_FALSE(database->prepare("  -- only a comment").ok());
}

TEST(PreparedStatementTest, ReusedInsideATransaction) {
    auto database = testsupport::openTestDatabase();
    ASSERT_TRUE(database->execScript("CREATE TABLE t (a INTEGER)").ok());
    auto tx = database->begin();
    ASSERT_TRUE(tx.ok());
    {
        auto insert = tx->prepare("INSERT INTO t VALUES (?)");
        ASSERT_TRUE(insert.ok());
        // Each pass binds its own value to the same statement. The sum 0 + 1 + 2 = 3 below would
        // be 0 if the first binding stuck, and the count shows that no pass was lost.
        for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(insert->exec({i}).value(), 1);
    }
    ASSERT_TRUE(tx->commit().ok());
    auto sum = database->queryRow("SELECT SUM(a), COUNT(*) FROM t");
    EXPECT_EQ((*sum)->integer(0), 3);
    EXPECT_EQ((*sum)->integer(1), 3);
}

TEST(PreparedStatementTest, HiddenColumnsReadAsNullUntilTheStatementEnds) {
    auto database = testsupport::openTestDatabase();
    ASSERT_TRUE(
        database->execScript("CREATE TABLE s (k TEXT, secret TEXT); INSERT INTO s VALUES ('a', 'b')").ok());
    {
        // The names are in upper case and the table's in lower case, so hiding has to ignore case.
        PrepareOptions options{{{"S", "SECRET"}}};
        auto statement =
            database->prepare("SELECT k, secret, secret || 'x' FROM s WHERE secret = 'b'", options);
        ASSERT_TRUE(statement.ok());
        // The hidden column is NULL in the WHERE clause too. NULL = 'b' is not true, so the stored
        // row is filtered out and the condition cannot be used to probe the value.
        EXPECT_TRUE(statement->query()->rows.empty());
    }
    auto plain = database->queryRow("SELECT secret FROM s");
    EXPECT_EQ((*plain)->text(0), "b");
}

TEST(PreparedStatementTest, DropCountsNoRows) {
    auto database = testsupport::openTestDatabase();
    ASSERT_TRUE(database->execScript("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2)").ok());
    EXPECT_EQ(database->prepare("DELETE FROM t")->exec().value(), 2);
    // SQLite's change counter still stands at 2 from the DELETE, since a DROP does not reset it;
    // exec has to report 0 by itself.
    EXPECT_EQ(database->prepare("DROP TABLE t")->exec().value(), 0);
}

}  // namespace
}  // namespace auralcrate::db
