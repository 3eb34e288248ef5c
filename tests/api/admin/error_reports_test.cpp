// Client error reports: the intake's limits, the two listing forms and pruning.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"
#include "testsupport/captured_log.h"

namespace auralcrate::api::fixtures {
namespace {

using nlohmann::json;

// Sends reports and administrator requests through the router, then checks both the replies and
// the rows in debug_error_events.
class ErrorReportsTest : public AdminTest {
protected:
    http::Response report(const json& batch) { return post("/api/debug/errors", batch.dump(), adminCookie); }
    // Writes the row straight to the table, past the intake, so that a test can choose its id and
    // age. The 1500-character stack is longer than the preview a listing returns. A failed ASSERT
    // leaves this helper, not the calling test.
    void insertEvent(const std::string& id, std::int64_t createdAt, const std::string& message = "boom") {
        ASSERT_TRUE(db->exec("INSERT INTO debug_error_events (id, platform, message, stack, created_at) "
                             "VALUES (?, 'web', ?, ?, ?)",
                             {id, message, std::string(1500, 's'), createdAt})
                        .ok());
    }
    // A raw body sent by a signed-in client with the given User-Agent.
    http::Response reportRaw(const std::string& body, const std::string& userAgent = "") {
        http::Request request;
        request.method = "POST";
        // The request goes directly to the router, so the three path fields are filled in by hand.
        request.target = request.rawPath = request.path = "/api/debug/errors";
        request.body = body;
        request.headers.add("Content-Type", "application/json");
        request.headers.add("Cookie", "session=" + adminCookie);
        if (!userAgent.empty()) request.headers.add("User-Agent", userAgent);
        return router.dispatch(request);
    }
    // Returns the ids in reply order, so comparing them also checks the sorting. It uses EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    std::vector<std::string> listedIds(const std::string& query) {
        auto reply = adminGet("/api/admin/debug/errors" + query);
        EXPECT_EQ(reply.status, 200) << reply.body;
        std::vector<std::string> ids;
        const json listed = body(reply);
        for (const auto& row : listed["rows"]) ids.push_back(row["id"]);
        return ids;
    }
};

// Three events go in and two ids come out: the one whose message is blank is skipped without
// failing the batch. Messages are trimmed, and an empty platform becomes "unknown".
TEST_F(ErrorReportsTest, StoresEventsWithMessagesOnly) {
    clock.setSeconds(1000);
    auto reply =
        report({{"events",
                 {{{"message", " first "}, {"platform", ""}, {"context", {{"a", 1}}}},
                  {{"message", "   "}},
                  {{"message", "third"}, {"platform", "ios"}, {"context", "plain"}, {"severity", "x"}}}}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto ids = body(reply)["ids"];
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(body(reply)["status"], "ok");
    auto rows =
        db->query("SELECT platform, message, context_json, created_at FROM debug_error_events WHERE id = ?",
                  {ids[0].get<std::string>()});
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(rows->rows[0].text(0), "unknown");
    EXPECT_EQ(rows->rows[0].text(1), "first");
    EXPECT_EQ(rows->rows[0].text(2), R"({"a":1})");
    EXPECT_EQ(rows->rows[0].integer(3), 1000);
    // A context that is a plain string is stored as JSON text, quotes included. The unknown
    // severity "x" does not keep the event from being stored.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM debug_error_events WHERE context_json = '\"plain\"'"), 1);

    // With no event left to store, the request gets no id list at all, not an empty one. The extra
    // brace level makes nlohmann::json build an array holding one object.
    reply = report({{"events", {{{"message", " "}}}}});
    EXPECT_TRUE(body(reply)["ids"].is_null());
}

TEST_F(ErrorReportsTest, RefusesBadBatches) {
    json tooMany = json::array();
    for (int i = 0; i < 101; ++i) tooMany.push_back({{"message", "m"}});
    // A context nested deeper than any body may be: the body cannot be read.
    json deep = json::array();
    for (int i = 0; i < 100; ++i) deep = json::array({deep});
    // In order: no event list, an empty one, 101 events, a numeric message, an event that is not
    // an object, and the deep context. They all get the same answer.
    for (const json& batch : {json::object(), json{{"events", json::array()}}, json{{"events", tooMany}},
                              json{{"events", {{{"message", 5}}}}}, json{{"events", {"text"}}},
                              json{{"events", {{{"message", "deep"}, {"context", deep}}}}}}) {
        auto reply = report(batch);
        EXPECT_EQ(reply.status, 400) << batch.dump().substr(0, 60);
        EXPECT_EQ(body(reply), error("Invalid payload"));
    }
    // Counted after the whole loop: a refused batch leaves no row behind, not even for its valid
    // events.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM debug_error_events"), 0);
    // The message is valid here, but no cookie is sent, so the answer is 401 and not 400.
    EXPECT_EQ(post("/api/debug/errors", R"({"events":[{"message":"m"}]})").status, 401);
}

TEST_F(ErrorReportsTest, CutsTextsAndDropsHugeContexts) {
    // 2 + 20000 = 20002 bytes, which is above the limit of 16384.
    const std::string longText = "é" + std::string(20000, 'x');
    auto reply = report({{"events",
                          {{{"message", longText}, {"context", {{"k", std::string(70000, 'y')}}}},
                           {{"message", "big"}, {"context", {{"k", std::string(70000, 'y')}}}}}}});
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
    // An oversized context is dropped whole, since cut JSON could not be parsed; both events are
    // still stored.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM debug_error_events WHERE context_json IS NULL"), 2);
    // SQLite's length() counts characters in a text and bytes in a blob, hence the cast. The cut
    // message holds the two bytes of "é" and 16382 times "x".
    EXPECT_EQ(scalar("SELECT MAX(length(CAST(message AS BLOB))) FROM debug_error_events"), 16384);
    // Cut on a character boundary: "é" is two bytes, so one x less fits.
    EXPECT_EQ(scalar("SELECT MAX(length(message)) FROM debug_error_events"), 16383);
}

// The User-Agent comes from the request header, trimmed, and both rows share it and the clock's
// time. A page is kept per event; fields that were not sent are stored as NULL.
TEST_F(ErrorReportsTest, OneUserAgentAndTimeForTheWholeBatch) {
    clock.setSeconds(4242);
    auto reply =
        reportRaw(R"({"events":[{"message":"a","page":" /home "},{"message":"b"}]})", "  Browser/1.0 ");
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto rows = db->query(
        "SELECT user_agent, created_at, page, app_version FROM debug_error_events ORDER BY message");
    ASSERT_EQ(rows->rows.size(), 2u);
    for (const auto& row : rows->rows) {
        EXPECT_EQ(row.text(0), "Browser/1.0");
        EXPECT_EQ(row.integer(1), 4242);
        EXPECT_TRUE(row.isNull(3));
    }
    EXPECT_EQ(rows->rows[0].text(2), "/home");
    EXPECT_TRUE(rows->rows[1].isNull(2));
}

// Hostile batches: a clear answer and at most one bounded row per event.
TEST_F(ErrorReportsTest, BadInputIsBoundedAndNeverCrashes) {
    // 200000 levels of nesting, used once inside an event and once in place of the event list.
    const std::string deepContext = std::string(200000, '[') + std::string(200000, ']');
    std::string manyEvents = R"({"events":[)";
    for (int i = 0; i < 10000; ++i) manyEvents += std::string(i ? "," : "") + R"({"message":"m"})";
    manyEvents += "]}";
    const std::string megabyte(1 << 20, 'z');
    struct Case {
        std::string name;
        std::string body;
        int status;
    } cases[] = {
        {"deep context", R"({"events":[{"message":"deep","context":)" + deepContext + "}]}", 400},
        {"deep events", R"({"events":)" + deepContext + "}", 400},
        {"10000 events", manyEvents, 400},
        {"megabyte fields",
         R"({"events":[{"message":")" + megabyte + R"(","stackTrace":")" + megabyte + R"(","name":")" +
             megabyte + R"("}]})",
         200},
        {"not an object", R"(["events"])", 400},
    };
    for (const auto& c : cases) {
        auto reply = reportRaw(c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.substr(0, 100);
        if (c.status == 400) {
            EXPECT_EQ(body(reply), error("Invalid payload")) << c.name;
        }
    }
    // Four of the five bodies are refused and store nothing; the single row comes from the
    // megabyte event.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM debug_error_events"), 1);
    // The inner MAX compares three columns of a row and would be NULL if one of them were NULL.
    // The result therefore also shows that the stack and the name were stored.
    EXPECT_EQ(scalar("SELECT MAX(MAX(length(message), length(stack), length(name))) FROM debug_error_events"),
              16384);
}

// A search by id returns the event with up to two newer and two older ones, newest first. For e4
// that is e6 to e2; e1 has nothing older, so three rows remain. Spaces around the id are ignored.
TEST_F(ErrorReportsTest, NeighboursOfAnEvent) {
    for (int i = 1; i <= 6; ++i) insertEvent("e" + std::to_string(i), 100 * i);
    EXPECT_EQ(listedIds("?searchId=e1"), (std::vector<std::string>{"e3", "e2", "e1"}));
    EXPECT_EQ(listedIds("?searchId=%20e4%20"), (std::vector<std::string>{"e6", "e5", "e4", "e3", "e2"}));
    auto reply = adminGet("/api/admin/debug/errors?searchId=e1");
    // The total counts the returned neighbours, not the six rows of the table.
    EXPECT_EQ(body(reply)["total"], 3);
    EXPECT_EQ(body(reply)["rows"][0]["stack_preview"].get<std::string>().size(), 1000u);
    reply = adminGet("/api/admin/debug/errors?searchId=none");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(body(reply), error("event not found"));
}

// The clock stands at day 100, with one event 31 days old and one a day old. Without parameters
// the older one falls outside the window; noDefaultWindow brings it back. The text search ignores
// letter case.
TEST_F(ErrorReportsTest, FilteredPageAndDefaultWindow) {
    clock.setSeconds(100 * 86400);
    insertEvent("old", 100 * 86400 - 31 * 86400);
    insertEvent("new", 100 * 86400 - 86400, "network down");
    EXPECT_EQ(listedIds(""), (std::vector<std::string>{"new"}));
    EXPECT_EQ(listedIds("?noDefaultWindow=1"), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(listedIds("?noDefaultWindow=1&q=NETWORK"), (std::vector<std::string>{"new"}));
    // Unusable paging values are replaced, not refused: limit 0 becomes 50, offset -3 becomes 0,
    // and limit 500 below is lowered to 200. The total is 1 because the default window still
    // applies.
    auto reply = adminGet("/api/admin/debug/errors?limit=0&offset=-3");
    EXPECT_EQ(body(reply)["limit"], 50);
    EXPECT_EQ(body(reply)["offset"], 0);
    EXPECT_EQ(body(reply)["total"], 1);
    EXPECT_EQ(body(adminGet("/api/admin/debug/errors?limit=500"))["limit"], 200);
    reply = adminGet("/api/admin/debug/errors?from=abc");
    EXPECT_EQ(body(reply), error("invalid 'from' unix timestamp"));
    // Twenty digits do not fit into 64 bits, so the value is refused like one that is not a
    // number.
    reply = adminGet("/api/admin/debug/errors?to=99999999999999999999");
    EXPECT_EQ(body(reply), error("invalid 'to' unix timestamp"));
}

TEST_F(ErrorReportsTest, AnUnreadableRowFailsThePage) {
    clock.setSeconds(1000);
    // SQLite can keep a text such as 'soon' in an integer column, so the mismatch shows up when
    // the row is read.
    ASSERT_TRUE(db->exec("INSERT INTO debug_error_events (id, platform, message, created_at) "
                         "VALUES ('bad', 'web', 'm', 'soon')")
                    .ok());
    // Created before the request so that the line logged while it is handled is captured.
    testsupport::CapturedLog log;
    auto reply = adminGet("/api/admin/debug/errors?noDefaultWindow=1");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("db scan failed: column created_at is not an integer"));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), "Debug errors scan error: column created_at is not an integer");
}

// The cases share one table, so their order matters: the two that delete come last. At day 10, "c"
// is exactly ten days old and survives days=10, so an event must be older than the limit to go.
// days=6 removes "c" and keeps "b", which is five days old; days=0 removes "b" and the
// one-second-old "a".
TEST_F(ErrorReportsTest, DeletesByAge) {
    clock.setSeconds(10 * 86400);
    insertEvent("a", 10 * 86400 - 1);
    insertEvent("b", 5 * 86400);
    insertEvent("c", 0);
    struct Case {
        const char* days;
        int status;
        int deleted;
    } cases[] = {{"-1", 400, 0}, {"abc", 400, 0}, {"%2B1", 400, 0}, {"100000000000000000000", 400, 0},
                 {"11", 200, 0}, {"10", 200, 0},  {"", 200, 0},     {"18446744073709551615", 200, 0},
                 {"6", 200, 1},  {"0", 200, 2}};
    for (const auto& c : cases) {
        auto reply = adminSend("DELETE", std::string("/api/admin/debug/errors?days=") + c.days, "");
        EXPECT_EQ(reply.status, c.status) << c.days;
        if (c.status == 400)
            EXPECT_EQ(body(reply), error("invalid days"));
        else
            EXPECT_EQ(body(reply), (json{{"success", true}, {"deleted", c.deleted}})) << c.days;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM debug_error_events"), 0);
}

TEST_F(ErrorReportsTest, DeletesOneEvent) {
    insertEvent("x", 1);
    auto reply = adminSend("DELETE", "/api/admin/debug/errors/x", "");
    EXPECT_EQ(body(reply), (json{{"success", true}}));
    // Deleting an event that is already gone succeeds as well, so a repeated request does no harm.
    reply = adminSend("DELETE", "/api/admin/debug/errors/x", "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM debug_error_events"), 0);
}

}  // namespace
}  // namespace auralcrate::api::fixtures
