// The search history routes through the route table, on a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Drives the save and read routes of the search history through the fixture's post, get and send
// calls, and looks into the tables with scalar where a row count matters. SetUp puts the clock at
// kStart and registers one user, whose cookie goes with the requests. An expected time is
// therefore kStart plus the seconds the test has moved the clock before that save. Songs have to
// be inserted before they are picked, because a pick of an unknown song is refused.
constexpr std::int64_t kStart = 1'700'000'000;

class SearchHistoryTest : public fixtures::ApiTest {
protected:
    void SetUp() override {
        clock.setSeconds(kStart);
        alice_ = registerUser("alice");
    }

    // The body is serialised from a json value, so it is well-formed whatever a test passes.
    // Malformed text and other content types go through send instead.
    http::Response saveQuery(const json& body, const std::string& cookie) {
        return post("/api/search/history", body.dump(), cookie);
    }
    http::Response saveSong(const json& body, const std::string& cookie) {
        return post("/api/search/history/song", body.dump(), cookie);
    }
    // Uses EXPECT because ASSERT needs a function that returns void. After a wrong status the test
    // goes on with whatever body came back.
    json history(const std::string& cookie) {
        auto reply = get("/api/search/history", cookie);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return body(reply);
    }

    std::string alice_;
};

TEST_F(SearchHistoryTest, EmptyHistoryIsTwoEmptyLists) {
    EXPECT_EQ(history(alice_), json::parse(R"({"queries":[],"songs":[]})"));
}

TEST_F(SearchHistoryTest, QueriesAreCollapsedCountedAndNewestFirst) {
    // Outer white space is dropped and the inner run of blanks and a tab becomes one blank, so the
    // stored text is "two words".
    ASSERT_EQ(saveQuery({{"query", "  two \t  words\n"}}, alice_).body, R"({"saved":true})");
    clock.advanceSeconds(10);
    ASSERT_EQ(saveQuery({{"query", "other"}}, alice_).status, 200);
    clock.advanceSeconds(10);
    // The same text after collapsing: one row, counted twice and now the newest.
    ASSERT_EQ(saveQuery({{"query", "two\u3000words"}}, alice_).status, 200);
    // Letter case makes another query.
    clock.advanceSeconds(-30);
    // The clock now stands at kStart + 20 - 30, ten seconds before the first save. This row is
    // saved last but must be listed last, which shows that the order follows lastUsedAt and not
    // the order of insertion.
    ASSERT_EQ(saveQuery({{"query", "Other"}}, alice_).status, 200);

    EXPECT_EQ(history(alice_)["queries"], json::parse(R"([
        {"query":"two words","lastUsedAt":1700000020,"useCount":2},
        {"query":"other","lastUsedAt":1700000010,"useCount":1},
        {"query":"Other","lastUsedAt":1699999990,"useCount":1}])"));
}

TEST_F(SearchHistoryTest, LongQueriesAreCutToTwoHundredCodePoints) {
    std::string sent;
    // 201 letters of two bytes make 402 bytes, one letter over the limit.
    for (int i = 0; i < 201; ++i) sent += "é";
    ASSERT_EQ(saveQuery({{"query", sent}}, alice_).status, 200);
    const std::string stored = history(alice_)["queries"][0]["query"];
    // 400 bytes are 200 letters. A limit counted in bytes would leave only 100 of them.
    EXPECT_EQ(stored, sent.substr(0, 400));  // two bytes each
}

TEST_F(SearchHistoryTest, OnlyTheTwelveNewestQueriesAreShown) {
    for (int i = 0; i < 13; ++i) {
        // One second between saves gives each query its own time, so no tie can blur the order.
        clock.advanceSeconds(1);
        ASSERT_EQ(saveQuery({{"query", "q" + std::to_string(i)}}, alice_).status, 200);
    }
    const json queries = history(alice_)["queries"];
    ASSERT_EQ(queries.size(), 12u);
    EXPECT_EQ(queries.front()["query"], "q12");
    // Of q0 to q12 only q0, the oldest, falls out.
    EXPECT_EQ(queries.back()["query"], "q1");
    // The limit of twelve applies to reading only; the table keeps all 13 rows.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_history"), 13);
}

TEST_F(SearchHistoryTest, BadBodiesGetTheirOwnAnswers) {
    struct Case {
        std::string path;
        std::string body;
        std::string contentType;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/api/search/history", "not json", "application/json", "invalid request"},
        {"/api/search/history", R"(["rock"])", "application/json", "invalid request"},
        {"/api/search/history", R"("rock")", "application/json", "invalid request"},
        {"/api/search/history", R"({"query":5})", "application/json", "invalid request"},
        {"/api/search/history", R"({"query":["rock"]})", "application/json", "invalid request"},
        {"/api/search/history", R"({"query":"rock"})", "text/plain", "invalid request"},
        {"/api/search/history", R"({"query":"rock"})", "", "invalid request"},
        {"/api/search/history", R"({})", "application/json", "query is required"},
        {"/api/search/history", R"({"query":null})", "application/json", "query is required"},
        {"/api/search/history", R"({"query":" \t\u00a0 "})", "application/json", "query is required"},
        {"/api/search/history/song", "{", "application/json", "invalid request"},
        {"/api/search/history/song", R"([])", "application/json", "invalid request"},
        {"/api/search/history/song", R"({"songId":7})", "application/json", "invalid request"},
        {"/api/search/history/song", R"({"songId":"s1"})", "text/plain", "invalid request"},
        {"/api/search/history/song", R"({})", "application/json", "songId is required"},
        {"/api/search/history/song", R"({"songId":"  "})", "application/json", "songId is required"},
    };
    for (const auto& c : cases) {
        // Uses send because each case sets its own content type.
        auto reply = send({"POST", c.path, c.body, alice_, c.contentType});
        EXPECT_EQ(reply.status, 400) << c.path << " " << c.body;
        EXPECT_EQ(body(reply), error(c.message)) << c.path << " " << c.body;
    }
    // A refused body must leave no row behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_history"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_song_history"), 0);
}

TEST_F(SearchHistoryTest, PickedSongsAreCountedAndShownWhileReady) {
    // Loudness here and the genre below are stored so that their absence from the answer proves
    // something. Only s1 has a cover, so only s1 may carry coverUrl.
    testsupport::insertSong(*db, SongRow("s1").withTitle("One").withCover("/c/1.jpg").withLoudness(-9, -1));
    testsupport::insertSong(*db, SongRow("s2").withTitle("Two").withAlbumId("album-2"));
    testsupport::linkSongGenre(*db, "s1", "rock");
    ASSERT_EQ(saveSong({{"songId", "s1"}}, alice_).body, R"({"saved":true})");
    clock.advanceSeconds(5);
    ASSERT_EQ(saveSong({{"songId", "s2"}}, alice_).status, 200);
    clock.advanceSeconds(5);
    // The second pick of s1 comes ten seconds after the first and five after s2, so it must move
    // s1 back to the front.
    ASSERT_EQ(saveSong({{"songId", "s1"}}, alice_).status, 200);

    // Base keys, the cover and the pick time; no loudness, artists or genres.
    EXPECT_EQ(history(alice_)["songs"], json::parse(R"([
        {"id":"s1","title":"One","artist":"Artist","album":"Album","albumId":"","duration":180,"playable":true,
         "coverUrl":"/api/cover/s1","playedAt":1700000010},
        {"id":"s2","title":"Two","artist":"Artist","album":"Album","albumId":"album-2","duration":180,
         "playable":true,"playedAt":1700000005}])"));
    // The answer does not show the count, so it is read from the table.
    EXPECT_EQ(scalar("SELECT interact_count FROM search_song_history WHERE song_id = 's1'"), 2);

    // A song that is no longer ready leaves the list; its row stays.
    ASSERT_TRUE(db->exec("UPDATE songs SET status = 'pending' WHERE id = 's1'").ok());
    const json songs = history(alice_)["songs"];
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]["id"], "s2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_song_history"), 2);
}

TEST_F(SearchHistoryTest, UnknownSongsAreRefusedAndIdsAreTakenAsSent) {
    testsupport::insertSong(*db, SongRow("s1"));
    // Ids are not trimmed: with blanks around it, s1 is as unknown as no-such-song.
    for (const std::string id : {"no-such-song", " s1", "s1 "}) {
        auto reply = saveSong({{"songId", id}}, alice_);
        EXPECT_EQ(reply.status, 500) << id;
        EXPECT_EQ(body(reply), error("failed to save song history")) << id;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM search_song_history"), 0);
}

TEST_F(SearchHistoryTest, OnlyTheTwentyNewestPickedSongsAreShown) {
    for (int i = 0; i < 21; ++i) {
        const std::string id = "s" + std::to_string(i);
        testsupport::insertSong(*db, SongRow(id));
        clock.advanceSeconds(1);
        ASSERT_EQ(saveSong({{"songId", id}}, alice_).status, 200);
    }
    const json songs = history(alice_)["songs"];
    ASSERT_EQ(songs.size(), 20u);
    EXPECT_EQ(songs.front()["id"], "s20");
    // s0 is the oldest of the 21 picks and drops out.
    EXPECT_EQ(songs.back()["id"], "s1");
}

TEST_F(SearchHistoryTest, AnotherUsersHistoryIsNeverShown) {
    testsupport::insertSong(*db, SongRow("s1"));
    ASSERT_EQ(saveQuery({{"query", "rock"}}, alice_).status, 200);
    ASSERT_EQ(saveSong({{"songId", "s1"}}, alice_).status, 200);
    openRegistration();
    const std::string bob = registerUser("bob");
    // Alice's rows already exist, so bob's empty lists show the filter by user and not empty
    // tables.
    EXPECT_EQ(history(bob), json::parse(R"({"queries":[],"songs":[]})"));
    // Bob's own save of the same text is his own row.
    ASSERT_EQ(saveQuery({{"query", "rock"}}, bob).status, 200);
    // A row keyed by the text alone would now count two.
    EXPECT_EQ(history(alice_)["queries"][0]["useCount"], 1);
    EXPECT_EQ(history(bob)["queries"][0]["useCount"], 1);
}

TEST_F(SearchHistoryTest, StorageFailuresAnswerFixedTexts) {
    // The query table is still there, so the failure comes from the songs half of the answer.
    ASSERT_TRUE(db->exec("DROP TABLE search_song_history").ok());
    auto reply = get("/api/search/history", alice_);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("failed to load search songs"));
    reply = saveSong({{"songId", "s1"}}, alice_);
    EXPECT_EQ(body(reply), error("failed to save song history"));

    ASSERT_TRUE(db->exec("DROP TABLE search_history").ok());
    reply = get("/api/search/history", alice_);
    EXPECT_EQ(reply.status, 500);
    // With both tables gone the text is the one for queries, so that failure takes precedence over
    // the one for songs.
    EXPECT_EQ(body(reply), error("failed to load search history"));
    reply = saveQuery({{"query", "rock"}}, alice_);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("failed to save search history"));
}

}  // namespace
}  // namespace auralcrate::api
