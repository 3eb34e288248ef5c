// A 500 names its cause in the request log's error field, whether the route
// answers the storage error's own text or a fixed text of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "served_api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

// The last field of a request-log line ("... | POST | /api/x | error\n").
std::string errorField(const std::string& line) {
    std::size_t bar = line.rfind(" | ");
    std::string field = bar == std::string::npos ? line : line.substr(bar + 3);
    if (!field.empty() && field.back() == '\n') field.pop_back();
    return field;
}

using ServerErrorLogTest = fixtures::ServedApiTest;

TEST_F(ServerErrorLogTest, AFailedWriteNamesItsCauseInTheRequestLog) {
    auto admin = signedIn("admin");
    testsupport::insertSong(db(), testsupport::SongRow("s1"));
    // What SQLite answers when the disk is full, for the writes of one table.
    struct Case {
        const char* failingWrite;  // the trigger's event
        std::string path;
        nlohmann::json body;
        std::string shown;  // the reply's error
    };
    const Case cases[] = {
        {"BEFORE UPDATE ON songs", "/api/admin/songs/s1/approve", nlohmann::json::object(),
         "failed to approve song"},
        {"BEFORE INSERT ON search_history",
         "/api/search/history",
         {{"query", "anthem"}},
         "failed to save search history"},
        {"BEFORE DELETE ON songs", "/api/admin/delete-song/s1", nlohmann::json::object(), ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db().exec(std::string("CREATE TRIGGER disk_full ") + c.failingWrite +
                              " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                        .ok());
        auto reply = admin.post(c.path, c.body);
        ASSERT_TRUE(db().exec("DROP TRIGGER disk_full").ok());

        EXPECT_EQ(reply.status, 500) << c.path << " " << reply.body;
        if (!c.shown.empty()) {
            EXPECT_EQ(nlohmann::json::parse(reply.body).value("error", ""), c.shown) << c.path;
        }
        auto lines = requestLog();
        ASSERT_FALSE(lines.empty());
        std::string field = errorField(lines.back());
        EXPECT_NE(field.find("database or disk is full"), std::string::npos)
            << c.path << ": " << lines.back();
        if (!c.shown.empty()) {
            EXPECT_TRUE(field.starts_with(c.shown + ": ")) << field;
        }
    }
}

TEST_F(ServerErrorLogTest, AnswersBelow500KeepAnEmptyErrorField) {
    auto admin = signedIn("admin");
    auto reply = admin.post("/api/admin/songs/nothing/approve", nlohmann::json::object());
    EXPECT_EQ(reply.status, 404);
    auto lines = requestLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(errorField(lines.back()), "-");
}

}  // namespace
}  // namespace auralcrate::api
