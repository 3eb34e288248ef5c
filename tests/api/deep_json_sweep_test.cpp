// Every route that reads a JSON body, sent values nested far deeper than any
// client sends, in the keys it reads: each answers as it does for a body it
// cannot read, and the server goes on answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "served_api_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api {
namespace {

using testsupport::HttpClient;
using testsupport::HttpResponse;

// Far past the reader's 64 levels, yet within the smallest route body limit
// (64 KiB; the deep object spends six bytes a level), so that what is refused
// is the depth and not the size.
constexpr std::size_t kHostileDepth = 10'000;

std::string deepArray(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string deepObject(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6 + 2);
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "{}";
    text += std::string(depth, '}');
    return text;
}

struct BodyRoute {
    const char* method;
    const char* path;
    // "@" marks where the deep value goes.
    const char* body;
};

// Ids of rows placed by the fixture: song s1 by artist ar1 on album al1,
// playlist p1 of the administrator, song flag f1, pending file pf1.
const std::vector<BodyRoute> kBodyRoutes = {
    {"POST", "/api/auth/register", R"({"username":@,"password":"secret1"})"},
    {"POST", "/api/auth/login", R"({"username":"admin","password":@})"},
    {"PUT", "/api/user/preferences", R"({"listeningMode":@})"},
    {"PUT", "/api/recommend/hints/song/s1", R"({"action":@})"},
    {"PUT", "/api/recommend/hints/artist/ar1", R"({"action":@})"},
    {"POST", "/api/playback/commands",
     R"({"deviceId":"A","command":"sync","state":{"queue":[{"id":"a","deep":@}],"queueIndex":0}})"},
    {"POST", "/api/playback/commands", R"({"deviceId":"A","command":"sync","state":{"currentSong":@}})"},
    {"POST", "/api/playback/commands", R"({"deviceId":"A","command":"play","position":@})"},
    {"POST", "/api/search/history", R"({"query":@})"},
    {"POST", "/api/search/history/song", R"({"songId":@})"},
    {"POST", "/api/listen", R"({"songId":"s1","skipRanges":@})"},
    {"PUT", "/api/songs/s1/metadata", R"({"title":@})"},
    {"POST", "/api/songs/s1/flag", R"({"flagType":"other","reason":@})"},
    {"PUT", "/api/albums/al1/metadata", R"({"name":@})"},
    {"POST", "/api/albums/al1/flag", R"({"flagType":@})"},
    {"POST", "/api/playlists", R"({"name":"n","songIds":@})"},
    {"POST", "/api/playlists/liked/songs", R"({"songId":@})"},
    {"PUT", "/api/playlists/p1", R"({"name":@})"},
    {"PUT", "/api/playlists/p1/reorder", R"({"newPosition":@})"},
    {"PUT", "/api/playlists/p1/pin", R"({"pinned":@})"},
    {"POST", "/api/playlists/p1/songs", R"({"songId":@})"},
    {"POST", "/api/playlists/p1/copy", R"({"name":@})"},
    {"POST", "/api/playlists/p1/songs/batch", R"({"songIds":@})"},
    {"PUT", "/api/playlists/p1/songs/reorder", R"({"songId":"s1","newPosition":@})"},
    {"POST", "/api/debug/errors", R"({"events":[{"message":"m","context":@}]})"},
    {"PUT", "/api/admin/settings", R"({"processedDir":@})"},
    {"POST", "/api/admin/pending/pf1/reprocess", R"({"title":@})"},
    {"POST", "/api/admin/flags/songs/f1/resolve", R"({"action":@})"},
    {"POST", "/api/admin/songs/s1/genres", R"({"genres":@})"},
    {"POST", "/api/admin/songs/s1/metadata", R"({"title":@})"},
    {"POST", "/api/admin/dbg/db-query", R"({"query":@})"},
    {"POST", "/api/admin/dbg/db-delete", R"({"query":@})"},
};

std::string withValue(const char* body, const std::string& value) {
    std::string text(body);
    text.replace(text.find('@'), 1, value);
    return text;
}

class DeepJsonSweepTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(signedIn("admin"));
        config::Settings settings;
        settings.registrationEnabled = true;  // so registration reads its body
        ASSERT_TRUE(context().settings.set(settings).ok());
        testsupport::insertAlbum(db(), "al1", "Album", "Artist");
        testsupport::insertSong(db(), testsupport::SongRow("s1").withAlbumId("al1"));
        testsupport::insertArtist(db(), "ar1", "Artist");
        testsupport::linkSongArtist(db(), "s1", "ar1", true, 0);
        testsupport::insertPlaylist(db(), "p1", userId("admin"));
        ASSERT_TRUE(
            db().exec("INSERT INTO song_flags (id, song_id, created_by, flag_type, status, created_at) "
                      "VALUES ('f1', 's1', ?, 'other', 'pending', 1)",
                      {userId("admin")})
                .ok());
        ASSERT_TRUE(
            db().exec("INSERT INTO pending_metadata (id, file_path, created_at) VALUES ('pf1', '/x', 1)")
                .ok());
    }

    HttpResponse send(const BodyRoute& route, const std::string& body) {
        return admin_->request(route.method, route.path, body, {{"Content-Type", "application/json"}});
    }

    std::unique_ptr<HttpClient> admin_;
};

TEST_F(DeepJsonSweepTest, DeepValuesAnswerAsAnUnreadableBodyAndTheServerGoesOn) {
    const std::vector<std::pair<const char*, std::string>> deepValues = {
        {"array", deepArray(kHostileDepth)}, {"object", deepObject(kHostileDepth)}};
    for (const BodyRoute& route : kBodyRoutes) {
        const HttpResponse unreadable = send(route, "{");
        for (const auto& [kind, value] : deepValues) {
            SCOPED_TRACE(std::string(route.method) + " " + route.path + " " + route.body + " deep " + kind);
            const HttpResponse reply = send(route, withValue(route.body, value));
            EXPECT_GE(reply.status, 400);
            EXPECT_LT(reply.status, 500);
            EXPECT_EQ(reply.status, unreadable.status) << reply.body;
            EXPECT_EQ(reply.body, unreadable.body);
            EXPECT_EQ(admin_->get("/api/info").status, 200);
        }
    }
}

}  // namespace
}  // namespace auralcrate::api
