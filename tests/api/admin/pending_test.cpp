/*
 * Exercises the administrator's pending-file routes: listing, reprocessing and deleting. Each test
 * seeds rows through the fixture where it needs them, sends a request, and checks the status and
 * the body. Where a route may change something, the test then reads the table or the disk itself
 * instead of relying on the reply.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

class AdminPendingTest : public fixtures::AdminTest {};

TEST_F(AdminPendingTest, NoPendingFilesIsNull) {
    auto response = adminGet("/api/admin/pending");
    ASSERT_EQ(response.status, 200);
    // An empty table is answered with null, not an empty array. The body is compared as raw text,
    // so spacing counts too.
    EXPECT_EQ(response.body, R"({"files":null})");
}

TEST_F(AdminPendingTest, ListsNewestFirstInTheConsoleShape) {
    // The older row goes in first, so insertion order would fail the test: 200 must come before
    // 100. The filename is the last path component, as "/u/sub/newer.flac" gives "newer.flac".
    insertPending("old", "/u/older.mp3", 100);
    insertPending("new", "/u/sub/newer.flac", 200);
    auto response = adminGet("/api/admin/pending");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body,
              R"({"files":[{"id":"new","original_path":"/u/sub/newer.flac","filename":"newer.flac",)"
              R"("detected_title":"Guess","detected_artist":"","detected_album":"",)"
              R"("error":"Missing required metadata: artist"},)"
              R"({"id":"old","original_path":"/u/older.mp3","filename":"older.mp3","detected_title":"Guess",)"
              R"("detected_artist":"","detected_album":"","error":"Missing required metadata: artist"}]})");
}

TEST_F(AdminPendingTest, StorageFailureIsAServerError) {
    ASSERT_TRUE(db->exec("DROP TABLE pending_metadata").ok());
    auto response = adminGet("/api/admin/pending");
    EXPECT_EQ(response.status, 500);
    EXPECT_TRUE(body(response)["error"].is_string());
}

TEST_F(AdminPendingTest, ReprocessRefusesBadInputBeforeTouchingTheFile) {
    insertPending("p1", "/u/a.mp3", 1);
    // Broken JSON, a non-object or a wrongly typed field is an invalid body. A well-formed object
    // whose title or artist is absent, empty or only spaces gets the other message.
    const std::pair<const char*, json> cases[] = {
        {"{", error("invalid body")},
        {"[]", error("invalid body")},
        {R"({"title": 1, "artist": "A"})", error("invalid body")},
        {R"({"title": "T", "artist": "A", "album": false})", error("invalid body")},
        {R"({"title": "T"})", error("title and artist are required")},
        {R"({"title": "", "artist": "A"})", error("title and artist are required")},
        {R"({"title": "T", "artist": "   "})", error("title and artist are required")},
    };
    for (const auto& [sent, expected] : cases) {
        auto response = adminPost("/api/admin/pending/p1/reprocess", sent);
        EXPECT_EQ(response.status, 400) << sent;
        EXPECT_EQ(body(response), expected) << sent;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pending_metadata"), 1);
}

TEST_F(AdminPendingTest, ReprocessOfAnUnknownIdReportsTheLookUp) {
    // The body is valid, so the request passes the body checks and fails at the row lookup, which
    // answers 500 and not 404.
    auto response = adminPost("/api/admin/pending/nope/reprocess", R"({"title": "T", "artist": "A"})");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body(response)["error"], "file not found: sql: no rows in result set") << response.body;
}

TEST_F(AdminPendingTest, UndecodableIdIsInvalid) {
    // "%zz" is not a percent escape. The valid body leaves the id as the only reason for the 400.
    for (const char* path : {"/api/admin/pending/%zz/reprocess", "/api/admin/pending/%zz/delete"}) {
        auto response = adminPost(path, R"({"title": "T", "artist": "A"})");
        EXPECT_EQ(response.status, 400) << path;
        EXPECT_EQ(body(response), error("invalid id")) << path;
    }
}

TEST_F(AdminPendingTest, DeleteAlwaysSucceedsAndRemovesRowAndFile) {
    ::testsupport::ScratchDir dir;
    ::testsupport::writeFile(dir.path() / "parked.mp3", "bytes");
    insertPending("p1", dir.file("parked.mp3"), 1);
    // The first pass removes the row and the file, the second finds them gone, and the third id
    // never existed. All three get the same reply.
    for (const char* id : {"p1", "p1", "never-was"}) {
        auto response = adminPost(std::string("/api/admin/pending/") + id + "/delete");
        EXPECT_EQ(response.status, 200) << id;
        EXPECT_EQ(body(response), json({{"success", true}})) << id;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pending_metadata"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "parked.mp3"));
}

}  // namespace
}  // namespace auralcrate::api
