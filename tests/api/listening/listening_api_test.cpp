// The hint routes and the listen route over HTTP.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "api/served_api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::SongRow;

// Drives the hint and listen routes with an HTTP client against a served API, then checks the
// replies together with the rows and cache entries they leave behind. The set-up stores one song
// that is linked to an artist and one that is not, since a song hint answers differently for the
// two. Each test opens its own session, and the tables of cases send raw text so that malformed
// bodies reach the server unchanged. Refused requests are followed by row counts, to show that an
// error reply also means nothing was stored.
class ListeningApiTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        testsupport::insertSong(db(), SongRow("song-1").withArtist("One"));
        testsupport::insertArtist(db(), "artist-1", "One");
        testsupport::linkSongArtist(db(), "song-1", "artist-1", true, 0);
        testsupport::insertSong(db(), SongRow("song-2").withArtist("Two"));  // no artist link
    }
    // Reads the first column of the first row as a number, so it serves for lengths as well as
    // counts. A failed query or an empty result gives -1, which keeps it from passing as a count
    // of zero.
    std::int64_t count(const std::string& sql) {
        auto row = db().queryRow(sql);
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }
    // Takes the body as text and lets the caller choose the content type. The client's own put and
    // post are given JSON values here, which could not express a body such as "{".
    static testsupport::HttpResponse send(HttpClient& client, const std::string& method,
                                          const std::string& path, const std::string& body,
                                          const std::string& contentType = "application/json") {
        return client.request(method, path, body, {{"Content-Type", contentType}});
    }
};

TEST_F(ListeningApiTest, RoutesNeedASession) {
    HttpClient client = anonymous();
    EXPECT_EQ(client.get("/api/recommend/hints").status, 401);
    // The ids and actions are ones that a signed-in user could send with success, so the 401 can
    // come from nothing but the missing session.
    EXPECT_EQ(client.put("/api/recommend/hints/song/song-1", json{{"action", "more"}}).status, 401);
    EXPECT_EQ(client.put("/api/recommend/hints/artist/artist-1", json{{"action", "less"}}).status, 401);
    EXPECT_EQ(client.post("/api/listen", json{{"songId", "song-1"}}).status, 401);
}

TEST_F(ListeningApiTest, HintChangesAnswerTheirErrorsInOrder) {
    HttpClient client = signedIn("alice");
    // The body is parsed first, then the action is checked, and storage comes last. A missing
    // action and a blank one get the same answer. "more" is accepted for songs but not for
    // artists, and an unknown id is not noticed until the write, which is why it answers 500 and
    // not 404.
    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"/api/recommend/hints/song/song-1", "not json", 400, "invalid request body"},
        {"/api/recommend/hints/song/song-1", R"({"action": 5})", 400, "invalid request body"},
        {"/api/recommend/hints/song/song-1", R"([])", 400, "invalid request body"},
        {"/api/recommend/hints/song/song-1", R"({"action": "  "})", 400, "action is required"},
        {"/api/recommend/hints/song/song-1", R"({})", 400, "action is required"},
        {"/api/recommend/hints/song/song-1", R"({"action": "love"})", 400, "invalid action"},
        {"/api/recommend/hints/song/no-such-song", R"({"action": "more"})", 500,
         "failed to update song hint"},
        {"/api/recommend/hints/artist/artist-1", "{", 400, "invalid request body"},
        {"/api/recommend/hints/artist/artist-1", R"({"action": ""})", 400, "action is required"},
        {"/api/recommend/hints/artist/artist-1", R"({"action": "more"})", 400, "invalid action"},
        {"/api/recommend/hints/artist/no-such-artist", R"({"action": "less"})", 500,
         "failed to update artist hint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        auto reply = send(client, "PUT", c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        // The whole object is compared, so an error reply may hold nothing besides its text.
        EXPECT_EQ(reply.json(), (json{{"error", c.error}}));
    }
    // None of the eleven refused requests above may leave a hint of either kind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_song_hints") + count("SELECT COUNT(*) FROM user_artist_hints"),
              0);
    // Clearing needs no existing artist, while "less" on the same id failed with 500 above.
    EXPECT_EQ(
        send(client, "PUT", "/api/recommend/hints/artist/no-such-artist", R"({"action":"clear"})").status,
        200);
}

TEST_F(ListeningApiTest, SongHintRepliesWithTheArtistStatusAndDropsTheCachedList) {
    HttpClient client = signedIn("alice");
    const std::string alice = userId("alice");
    auto& cache = context().cache;
    // The list is put in the cache by hand, so that its absence after the request proves that the
    // hint removed it.
    ASSERT_TRUE(cache.setRecommendationCache(alice, {"song-2"}, {}).ok());

    // The action is trimmed and lowercased before it is checked: " MORE " is answered as "more".
    auto reply = send(client, "PUT", "/api/recommend/hints/song/song-1", R"({"action": " MORE "})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Liking one song leaves the artist's own values at 0.0. The status counts the artist's one
    // song and no disliked ones, against a threshold of 2.
    EXPECT_EQ(reply.json(), (json{{"ok", true},
                                  {"songId", "song-1"},
                                  {"action", "more"},
                                  {"weight", 1.0},
                                  {"source", "explicit"},
                                  {"artistHint",
                                   {{"artistId", "artist-1"},
                                    {"explicit", 0.0},
                                    {"inferred", 0.0},
                                    {"effective", 0.0},
                                    {"threshold", 2},
                                    {"dislikedCount", 0},
                                    {"songCount", 1}}}}));
    EXPECT_FALSE(cache.getRecommendationCache(alice).has_value());

    // The first hint emptied the cache, so it has to be filled again; otherwise the last check
    // would pass whatever the second request did.
    ASSERT_TRUE(cache.setRecommendationCache(alice, {"song-1"}, {}).ok());
    // There is no hint on this song to clear, yet the request succeeds and reports weight 0.0 with
    // an empty source.
    auto noArtist = send(client, "PUT", "/api/recommend/hints/song/song-2", R"({"action": "clear"})");
    ASSERT_EQ(noArtist.status, 200);
    // Without a linked artist the artistHint member is still present, as null.
    EXPECT_EQ(noArtist.json(), (json{{"ok", true},
                                     {"songId", "song-2"},
                                     {"action", "clear"},
                                     {"weight", 0.0},
                                     {"source", ""},
                                     {"artistHint", nullptr}}));
    // A clear that had nothing to remove drops the cached list as well.
    EXPECT_FALSE(cache.getRecommendationCache(alice).has_value());
}

TEST_F(ListeningApiTest, ArtistHintRepliesWithItsStatusAndTheListShowsBothKinds) {
    HttpClient client = signedIn("alice");
    // The raw text is compared, so a user without hints must get two empty arrays, not null or
    // missing members.
    EXPECT_EQ(client.get("/api/recommend/hints").body, R"({"artistHints":[],"songHints":[]})");

    auto reply = send(client, "PUT", "/api/recommend/hints/artist/artist-1", R"({"action": "less"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json body = reply.json();
    EXPECT_EQ(body["weight"], -1.0);
    EXPECT_EQ(body["source"], "explicit");
    // With just an explicit hint in place, the effective value equals it. "less" weighs -1.0, the
    // mirror of the 1.0 that "more" gives a song.
    EXPECT_EQ(body["status"]["effective"], -1.0);
    EXPECT_EQ(body["status"]["explicit"], -1.0);
    // Adds a song hint beside the artist hint, so that the list below has an entry of each kind.
    ASSERT_EQ(send(client, "PUT", "/api/recommend/hints/song/song-1", R"({"action": "less"})").status, 200);

    const json hints = client.get("/api/recommend/hints").json();
    // Entries give back the action next to its weight. Song entries carry an `updated` member that
    // artist entries do not have, and comparing the full arrays pins that difference.
    EXPECT_EQ(hints["songHints"], (json::array({{{"songId", "song-1"},
                                                 {"weight", -1.0},
                                                 {"source", "explicit"},
                                                 {"action", "less"},
                                                 {"kind", "song"},
                                                 {"updated", true}}})));
    EXPECT_EQ(hints["artistHints"], (json::array({{{"artistId", "artist-1"},
                                                   {"source", "explicit"},
                                                   {"weight", -1.0},
                                                   {"action", "less"},
                                                   {"kind", "artist"}}})));
    // Another user sees none of them.
    HttpClient bob = signedIn("bob");
    EXPECT_EQ(bob.get("/api/recommend/hints").body, R"({"artistHints":[],"songHints":[]})");
}

TEST_F(ListeningApiTest, ListenRepliesAndTexts) {
    HttpClient client = signedIn("alice");
    // A long source within the route's body limit is kept whole; one that
    // takes the body past the limit is refused before it is read.
    const std::string big(60 * 1024, 'x');
    const std::string tooBig(1 << 20, 'x');
    // A wrong type is refused, even digits in a string or a fraction for a whole number, while a
    // number that is merely out of range is accepted. A blank or missing id answers 400 and an
    // unknown one 404. "song-3" does not exist either, but its body is too large, so it gets 413
    // and not 404. Replies are compared as text because the 413 reply is not JSON.
    struct Case {
        std::string body;
        std::string contentType;
        int status;
        std::string reply;
    } cases[] = {
        {"not json", "application/json", 400, R"({"error":"invalid request"})"},
        {R"({"songId":"song-1"})", "text/plain", 400, R"({"error":"invalid request"})"},
        {R"({"songId":7})", "application/json", 400, R"({"error":"invalid request"})"},
        {R"({"songId":"song-1","durationMs":"240000"})", "application/json", 400,
         R"({"error":"invalid request"})"},
        {R"({"songId":"song-1","listenMs":2.5})", "application/json", 400, R"({"error":"invalid request"})"},
        {R"({"songId":"song-1","skipRanges":{}})", "application/json", 400, R"({"error":"invalid request"})"},
        {R"({"songId":"song-1","skipped":"no"})", "application/json", 400, R"({"error":"invalid request"})"},
        {R"({"songId":""})", "application/json", 400, R"({"error":"invalid song id"})"},
        {R"({"songId":"  \t"})", "application/json", 400, R"({"error":"invalid song id"})"},
        {R"({})", "application/json", 400, R"({"error":"invalid song id"})"},
        {R"({"songId":"no-such-song"})", "application/json", 404, R"({"error":"song not found"})"},
        {R"({"songId":"song-1","listenMs":-5,"durationMs":99999999999999})", "application/json", 200,
         R"({"recorded":true})"},
        {json{{"songId", "song-2"}, {"source", big}}.dump(), "application/json", 200, R"({"recorded":true})"},
        {json{{"songId", "song-3"}, {"source", tooBig}}.dump(), "application/json", 413,
         "Request Entity Too Large"},
    };
    for (const auto& c : cases) {
        // Two of the bodies are tens of kilobytes or more, so the trace shows just their first 80
        // characters.
        SCOPED_TRACE(c.body.substr(0, 80));
        auto reply = send(client, "POST", "/api/listen", c.body, c.contentType);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.reply);
    }
    // The two rows are the listen with out-of-range numbers and the one with the long source.
    EXPECT_EQ(count("SELECT COUNT(*) FROM listening_history"), 2);
    // All 60 * 1024 = 61440 characters must be there, so a silently shortened source would fail.
    EXPECT_EQ(count("SELECT length(source) FROM listening_history WHERE song_id = 'song-2'"), 60 * 1024);
}

TEST_F(ListeningApiTest, HintRoutesDecodeTheirPathIds) {
    HttpClient client = signedIn("alice");
    // Ids are percent-decoded and then checked for being blank: "%20%09" becomes a space and a tab
    // and is refused. The hex digits may be in either case, so "%2D" and "%2d" both give the
    // hyphen of the stored ids.
    struct Case {
        std::string path;
        std::string action;
        int status;
        std::string field;  // the member of the reply that names the id, or "error"
        std::string value;
    } cases[] = {
        {"/api/recommend/hints/song/%20", "more", 400, "error", "invalid song id"},
        {"/api/recommend/hints/artist/%20%09", "less", 400, "error", "invalid artist id"},
        {"/api/recommend/hints/song/song%2D1", "more", 200, "songId", "song-1"},
        {"/api/recommend/hints/artist/artist%2d1", "less", 200, "artistId", "artist-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto reply = client.put(c.path, json{{"action", c.action}});
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // A missing member reads as an empty string, which equals none of the expected values, so
        // it fails the comparison instead of throwing.
        EXPECT_EQ(reply.json().value(c.field, ""), c.value) << reply.body;
    }
    // The row is found under the decoded id, so the hint was not stored under the text of the
    // path.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_song_hints WHERE song_id = 'song-1'"), 1);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM user_artist_hints WHERE artist_id = 'artist-1' AND source = 'explicit'"),
        1);
}

TEST_F(ListeningApiTest, HostileListenLengthsAreStoredAsTheSongsLength) {
    HttpClient client = signedIn("alice");
    // The largest 64-bit value is still a whole number, so it passes the type check and has to be
    // limited later, before it is stored.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    auto reply =
        client.post("/api/listen",
                    json{{"songId", "song-1"}, {"durationMs", huge}, {"listenMs", huge}, {"skipMs", huge}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // No filter is needed, as this is the one listen of the test.
    auto row = db().queryRow("SELECT listened_ms, duration_ms, skip_ms FROM listening_history");
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->integer(0), 180000);  // the song lasts 180 seconds
    EXPECT_EQ((*row)->integer(1), 180000);
    EXPECT_EQ((*row)->integer(2), 180000);
}

TEST_F(ListeningApiTest, ListenIsStoredAndShowsInTheRecentHistory) {
    HttpClient client = signedIn("alice");
    const std::string alice = userId("alice");
    // Neither durationMs nor skipped is sent, so the server has to work out both from the song and
    // the time listened.
    auto reply =
        client.post("/api/listen", json{{"songId", "song-1"},
                                        {"listenMs", 12000},
                                        {"source", "player"},
                                        {"skipRanges", json::array({{{"startMs", 0}, {"endMs", 500}}})}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto row = db().queryRow(
        "SELECT listened_ms, duration_ms, skipped, skip_ms, source, skip_ranges, listening_mode "
        "FROM listening_history WHERE user_id = ?",
        {alice});
    ASSERT_TRUE(row.ok() && row->has_value());
    // The column numbers below follow the order of the SELECT list. The reference stays valid as
    // long as `row` lives.
    const db::Row& r = **row;
    EXPECT_EQ(r.integer(0), 12000);
    // Taken from the song's own 180 seconds, as the request named no duration.
    EXPECT_EQ(r.integer(1), 180000);
    // 12000 of 180000 ms were heard, and the server marks that as a skip by itself. The skip
    // position then equals the time listened.
    EXPECT_EQ(r.integer(2), 1);
    EXPECT_EQ(r.integer(3), 12000);
    EXPECT_EQ(r.text(4), "player");
    // The json type keeps its keys sorted, so the request object has endMs before startMs. The
    // stored text has them the other way round: it is written by the server, not copied from the
    // request.
    EXPECT_EQ(r.text(5), R"([{"startMs":0,"endMs":500}])");
    // A listen that names no mode is stored with "default", not with null.
    EXPECT_EQ(r.text(6), "default");
    // The recent history is read straight from the cache, with no history request in between, so
    // posting the listen must have put it there.
    auto recent = context().cache.getRecentHistoryPayload(alice);
    ASSERT_TRUE(recent.has_value());
    ASSERT_EQ(recent->items.size(), 1u);
    EXPECT_EQ(recent->items[0].songId, "song-1");
    // The cached entry carries the derived skip, in agreement with the stored row.
    EXPECT_TRUE(recent->items[0].skipped);
}

}  // namespace
}  // namespace auralcrate::api
