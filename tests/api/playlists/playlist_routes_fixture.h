// The playlist and library routes through the route table, with two signed-in
// users, a few songs and the application's manual clock.
#pragma once

#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api::fixtures {

// Gives the tests ready-made users and songs, a way to send a request as either user, and direct
// reads of the stored rows. Tests can thus check both what a route answers and what it left in the
// database.
class PlaylistRoutesTest : public ApiTest {
protected:
    void SetUp() override {
        alice = registerUser("alice");
        openRegistration();
        bob = registerUser("bob");
        aliceId = userIdOf("alice");
        bobId = userIdOf("bob");
        // These four ids are the songs the tests may name freely. A test that needs a pending
        // song, a cover or loudness values inserts its own.
        for (const char* id : {"a", "b", "c", "d"}) testsupport::insertSong(*db, testsupport::SongRow(id));
    }

    // EXPECT is used because the ASSERT macros need a void function. A failed query or a missing
    // user therefore marks the test failed and yields an empty id, and the test goes on.
    std::string userIdOf(const std::string& username) {
        auto row = db->queryRow("SELECT id FROM users WHERE username = ?", {username});
        EXPECT_TRUE(row.ok() && row->has_value());
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }
    std::string likedOf(const std::string& userId) {
        auto row =
            db->queryRow("SELECT id FROM playlists WHERE user_id = ? AND default_type = 'liked'", {userId});
        EXPECT_TRUE(row.ok() && row->has_value());
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }

    // A request of alice's (or of the cookie's owner); a query after "?" is
    // passed as the query.
    http::Response call(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& cookie = "") {
        // "/api/playlists/x?limit=7" gives the path "/api/playlists/x" and the query "limit=7".
        // Without a "?" find returns npos, so substr takes the whole target and the query stays
        // unset.
        const auto question = target.find('?');
        const std::string path = target.substr(0, question);
        http::Request request;
        request.method = method;
        request.target = target;
        request.rawPath = path;
        request.path = path;
        if (question != std::string::npos) request.rawQuery = target.substr(question + 1);
        request.body = body;
        request.headers.add("Content-Type", "application/json");
        // An empty cookie means alice, so this helper cannot send a request without a session.
        request.headers.add("Cookie", "session=" + (cookie.empty() ? alice : cookie));
        return router.dispatch(request);
    }
    // Creates a playlist of alice's through the route and returns its id.
    std::string create(const std::string& name, const std::vector<std::string>& songIds = {}) {
        auto reply =
            call("POST", "/api/playlists", nlohmann::json{{"name", name}, {"songIds", songIds}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply).value("id", "");
    }
    // The ASSERT leaves only this helper when the statement fails; the calling test is marked
    // failed but carries on.
    void exec(const std::string& sql, const db::Params& params = {}) {
        auto done = db->exec(sql, params);
        ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message;
    }
    // The (song, position) entries of a playlist in position order.
    std::vector<std::pair<std::string, std::int64_t>> entries(const std::string& playlistId) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        auto rows =
            db->query("SELECT song_id, position FROM playlist_songs WHERE playlist_id = ? ORDER BY position",
                      {playlistId});
        EXPECT_TRUE(rows.ok());
        if (rows) {
            for (const auto& row : rows->rows) out.emplace_back(row.text(0), row.integer(1));
        }
        return out;
    }
    // A snapshot of everything the playlist routes can change.
    std::string playlistTables() {
        // Each row becomes one line of text, so two snapshots compare as plain strings. The ORDER
        // BY clauses keep equal tables equal in text, and COALESCE gives a NULL its own mark, so a
        // description going from NULL to empty shows up as a change.
        std::string out;
        for (
            const char* sql :
            {"SELECT id, user_id, name, COALESCE(description, '~'), COALESCE(default_type, '~'), created_at, "
             "updated_at, COALESCE(last_listened_at, -1), sort_order, COALESCE(pinned_at, -1) FROM playlists "
             "ORDER BY id",
             "SELECT playlist_id, song_id, position, added_at FROM playlist_songs ORDER BY playlist_id, "
             "song_id",
             "SELECT user_id, album_id, created_at FROM user_album_links ORDER BY user_id, album_id"}) {
            auto rows = db->query(sql);
            EXPECT_TRUE(rows.ok());
            if (!rows) continue;
            for (const auto& row : rows->rows) {
                for (std::size_t i = 0; i < row.size(); ++i) out += row.text(i) + "|";
                out += "\n";
            }
        }
        return out;
    }

    std::string alice;
    std::string bob;
    std::string aliceId;
    std::string bobId;
};

using Entries = std::vector<std::pair<std::string, std::int64_t>>;

}  // namespace auralcrate::api::fixtures
