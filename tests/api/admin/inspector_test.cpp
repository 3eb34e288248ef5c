// The database inspector: one statement, its gates, and what it may read.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"

namespace auralcrate::api::fixtures {
namespace {

using nlohmann::json;

// The tests send SQL text to a read route and a delete route and compare status and JSON, then use
// the fixture's own connection to see what the database really holds. That second look matters
// because a refused statement could still have run, and because the inspector's view of password
// hashes differs from the ordinary one. Tests that need rows of their own call makeTable first,
// which gives table t two rows; the users table already holds the administrator.
class InspectorTest : public AdminTest {
protected:
    // Building the body through json escapes quotes and line breaks in the SQL, so the cases can
    // hold any text.
    http::Response runQuery(const std::string& sql) {
        return adminPost("/api/admin/dbg/db-query", json{{"query", sql}}.dump());
    }
    http::Response runDelete(const std::string& sql) {
        return adminPost("/api/admin/dbg/db-delete", json{{"query", sql}}.dump());
    }
    void makeTable() {
        ASSERT_TRUE(db->execScript("CREATE TABLE t (a INTEGER, b TEXT); "
                                   "INSERT INTO t VALUES (1, 'x'), (2, 'y');")
                        .ok());
    }
};

struct Case {
    const char* route;  // "query" or "delete"
    const char* sql;
    int status;
    const char* answer;  // the reply's JSON text
};

// The rows share one database and run in order. The refused "DELETE FROM t; DROP TABLE users"
// leaves both rows of t, the next delete removes the one with a = 1, the first drop succeeds and
// the second finds no table. Moving a row can change the answers of those after it.
TEST_F(InspectorTest, GatesAndAnswers) {
    const Case cases[] = {
        {"query", " SELECT 1", 400, R"({"error":"only SELECT queries are allowed"})"},
        {"query", "select 1", 400, R"({"error":"only SELECT queries are allowed"})"},
        {"query", "SELECT 1", 200, R"({"data":[{"1":1}]})"},
        {"query", "SELECT 1 AS n WHERE 0", 200, R"({"data":null})"},
        {"query", "SELECT 1; DELETE FROM users", 400, R"({"error":"only one statement is allowed"})"},
        {"query", "SELECT 1; -- a note\n  ;", 200, R"({"data":[{"1":1}]})"},
        {"query", "SELECT 2 AS v, 'late' AS v, x'414243' AS blob, 1.5 AS r", 200,
         R"({"data":[{"blob":"ABC","r":1.5,"v":"late"}]})"},
        {"query", "SELECT a FROM nowhere", 500, R"({"error":"no such table: nowhere"})"},
        {"query", "/* note */ SELECT 1", 400, R"({"error":"only SELECT queries are allowed"})"},
        {"query", "SELECT 1 AS one -- why", 200, R"({"data":[{"one":1}]})"},
        {"query", "SELECT 1; /* c */ DROP TABLE users", 400, R"({"error":"only one statement is allowed"})"},
        {"query", "SELECT 1; not even sql", 400, R"({"error":"only one statement is allowed"})"},
        {"query", "SELECT password_hash FROM users", 200, R"({"data":[{"password_hash":null}]})"},
        {"query", "SELECT name, value, length(value) AS n FROM server_keys", 200,
         R"({"data":[{"n":null,"name":"device marks","value":null}]})"},
        {"delete", "DROP TABLE users; SELECT 1", 400, R"({"error":"only one statement is allowed"})"},
        {"delete", "DROP", 400, R"({"error":"only DELETE or DROP queries are allowed"})"},
        {"delete", "delete from t", 400, R"({"error":"only DELETE or DROP queries are allowed"})"},
        {"delete", "DELETE FROM t; DROP TABLE users", 400, R"({"error":"only one statement is allowed"})"},
        {"delete", "DELETE FROM t WHERE a = 1; -- done", 200, R"({"rowsAffected":1})"},
        {"delete", "DROP TABLE t", 200, R"({"rowsAffected":0})"},
        {"delete", "DROP TABLE t", 500, R"({"error":"no such table: t"})"},
    };
    makeTable();
    for (const auto& c : cases) {
        auto reply = std::string(c.route) == "query" ? runQuery(c.sql) : runDelete(c.sql);
        EXPECT_EQ(reply.status, c.status) << c.sql << ": " << reply.body;
        // Parsed values are compared, so the order of keys and the spacing of the reply don't
        // matter.
        EXPECT_EQ(body(reply), json::parse(c.answer)) << c.sql;
    }
    // No refused statement ran, first or second.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1);
    // The schema is asked as well, because several refused texts carry a DROP TABLE users as their
    // second statement.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'users'"), 1);
}

TEST_F(InspectorTest, PasswordHashesReadAsNullEverywhere) {
    auto reply = runQuery("SELECT username, password_hash FROM users");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body(reply), json::parse(R"({"data":[{"password_hash":null,"username":"admin"}]})"));

    reply = runQuery("SELECT * FROM users");
    ASSERT_EQ(reply.status, 200);
    // A star names no column, so this shows that the hash is hidden in the expanded list too.
    EXPECT_TRUE(body(reply)["data"][0]["password_hash"].is_null());
    EXPECT_EQ(body(reply)["data"][0]["username"], "admin");

    // Neither an expression nor a condition can see the hash.
    reply = runQuery(
        "SELECT length(password_hash) AS n, COUNT(*) AS c FROM USERS WHERE Password_Hash IS NOT NULL");
    ASSERT_EQ(reply.status, 200);
    // An aggregate without GROUP BY gives one row even when nothing matches. The hash reads as
    // null, so IS NOT NULL keeps no row: the count is 0 and the length null. The changed letter
    // case of the table and column makes no difference.
    EXPECT_EQ(body(reply), json::parse(R"({"data":[{"c":0,"n":null}]})"));

    // The pattern '%' matches every text, but a LIKE on null is not true, so the administrator's
    // row survives. A hash visible here would make it 1 row deleted.
    reply = runDelete("DELETE FROM users WHERE password_hash LIKE '%'");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(body(reply)["rowsAffected"], 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1);

    // The ordinary connection still reads the hash (sign-in needs it).
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE password_hash IS NOT NULL"), 1);
}

// SQLite's change counter keeps the figure of the last insert, update or delete, and a drop
// doesn't reset it. Without care the drop would repeat the 2 of the delete before it.
TEST_F(InspectorTest, DropAfterADeleteReportsNoRows) {
    makeTable();
    auto reply = runDelete("DELETE FROM t");
    EXPECT_EQ(body(reply), json::parse(R"({"rowsAffected":2})"));
    reply = runDelete("DROP TABLE t");
    EXPECT_EQ(body(reply), json::parse(R"({"rowsAffected":0})"));
}

// Text that isn't JSON, JSON that isn't an object, and a query that isn't a string get the same
// answer from both routes.
TEST_F(InspectorTest, BodiesThatAreNoQueryAreRefused) {
    for (const char* sent : {"not json", "[]", R"({"query": 5})"}) {
        auto reply = adminPost("/api/admin/dbg/db-query", sent);
        EXPECT_EQ(reply.status, 400) << sent;
        EXPECT_EQ(body(reply), error("invalid body"));
        reply = adminPost("/api/admin/dbg/db-delete", sent);
        EXPECT_EQ(body(reply), error("invalid body"));
    }
}

TEST_F(InspectorTest, ListenersCannotReachTheInspector) {
    const std::string listener = registerListener("listener");
    // The statement is one the administrator may run, so the 403 comes from the listener's role
    // and not from the SQL.
    auto reply = post("/api/admin/dbg/db-query", json{{"query", "SELECT 1"}}.dump(), listener);
    EXPECT_EQ(reply.status, 403);
}

}  // namespace
}  // namespace auralcrate::api::fixtures
