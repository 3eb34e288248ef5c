// Moving and pinning the caller's playlists over the route table.
#include <gtest/gtest.h>

#include "playlist_routes_fixture.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Lets the tests speak of playlists by name: idOf finds the id for a request's path, and shown
// reads the resulting order back through the API.
class PlaylistOrderRoutesTest : public fixtures::PlaylistRoutesTest {
protected:
    // The names in the order GET /api/playlists shows them.
    std::vector<std::string> shown() {
        std::vector<std::string> names;
        const json list = body(get("/api/playlists", alice));
        for (const json& card : list["playlists"]) names.push_back(card["name"]);
        return names;
    }
    std::string idOf(const std::string& name) {
        // The lookup is not limited to one user, so the name must be unique in the whole table. A
        // failed query or a missing row gives an empty id; ok() is tested first because the
        // optional row is only there to read on success.
        auto row = db->queryRow("SELECT id FROM playlists WHERE name = ?", {name});
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }
};

TEST_F(PlaylistOrderRoutesTest, MovesByIndexOrByOneStep) {
    for (const char* name : {"A", "B", "C"}) create(name);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Liked Songs", "A", "B", "C"}));
    // Positions count from 0 over the whole list, Liked Songs included, so 0 puts C ahead of it.
    auto moved = call("PUT", "/api/playlists/" + idOf("C") + "/reorder", R"({"newPosition":0})");
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(body(moved), json({{"success", true}}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"C", "Liked Songs", "A", "B"}));
    EXPECT_EQ(call("PUT", "/api/playlists/" + idOf("A") + "/reorder", R"({"direction":"up"})").status, 200);
    EXPECT_EQ(shown(), (std::vector<std::string>{"C", "A", "Liked Songs", "B"}));
    // B is already last, so the step down changes nothing but still succeeds.
    EXPECT_EQ(call("PUT", "/api/playlists/" + idOf("B") + "/reorder", R"({"direction":"down"})").status, 200);
    // With newPosition present the direction is not even checked: "left" alone is a 400 in the
    // next test. B goes from index 3 to 1, turning C, A, Liked Songs, B into C, B, A, Liked Songs.
    EXPECT_EQ(
        call("PUT", "/api/playlists/" + idOf("B") + "/reorder", R"({"newPosition":1,"direction":"left"})")
            .status,
        200);
    EXPECT_EQ(shown(), (std::vector<std::string>{"C", "B", "A", "Liked Songs"}));
}

TEST_F(PlaylistOrderRoutesTest, BadInputAndItsWords) {
    const std::string id = create("A");
    const std::string pinned = create("P");
    ASSERT_EQ(call("PUT", "/api/playlists/" + pinned + "/pin", R"({"pinned":true})").status, 200);
    // Taken after the setup's own pin, so any difference at the end comes from a rejected request.
    const std::string before = playlistTables();
    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string error;
    };
    const std::string reorder = "/api/playlists/" + id + "/reorder";
    const std::string pin = "/api/playlists/" + id + "/pin";
    // The cases also fix which complaint wins. A null newPosition or an empty direction counts as
    // absent, not as a wrong type, and a pinned playlist is refused as pinned even when the
    // position is negative too. Neither 0.5 passes for an index nor 1 for a boolean.
    const std::vector<Case> cases = {
        {reorder, "nope", 400, "invalid body"},
        {reorder, R"({"newPosition":"1"})", 400, "invalid body"},
        {reorder, R"({"newPosition":0.5})", 400, "invalid body"},
        {reorder, R"({"direction":7})", 400, "invalid body"},
        {reorder, "{}", 400, "newPosition is required"},
        {reorder, R"({"newPosition":null})", 400, "newPosition is required"},
        {reorder, R"({"newPosition":null,"direction":""})", 400, "newPosition is required"},
        {reorder, R"({"newPosition":-1})", 400, "newPosition must be >= 0"},
        {reorder, R"({"direction":"left"})", 400, "direction must be 'up' or 'down'"},
        {"/api/playlists/nope/reorder", R"({"newPosition":0})", 404, "playlist not found"},
        {"/api/playlists/" + pinned + "/reorder", R"({"newPosition":-1})", 400,
         "cannot reorder pinned playlist"},
        {pin, "nope", 400, "invalid body"},
        {pin, R"({"pinned":"yes"})", 400, "invalid body"},
        {pin, R"({"pinned":1})", 400, "invalid body"},
        {"/api/playlists/nope/pin", R"({"pinned":true})", 404, "playlist not found"},
    };
    for (const auto& c : cases) {
        auto reply = call("PUT", c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body << " " << reply.body;
        EXPECT_EQ(body(reply), error(c.error)) << c.path << " " << c.body;
    }
    EXPECT_EQ(playlistTables(), before);
}

TEST_F(PlaylistOrderRoutesTest, PinsListInTheOrderOfPinningAndRepeatsKeepTheFirstTime) {
    for (const char* name : {"A", "B", "C"}) create(name);
    const std::string a = idOf("A");
    const std::string c = idOf("C");
    // The clock moves before each pin so that the times differ: C is pinned at 10 seconds, A at
    // 20, and C again at 30.
    clock.advanceSeconds(10);
    ASSERT_EQ(call("PUT", "/api/playlists/" + c + "/pin", R"({"pinned":true})").status, 200);
    const std::int64_t firstPin = clock.nowSeconds();
    clock.advanceSeconds(10);
    ASSERT_EQ(call("PUT", "/api/playlists/" + a + "/pin", R"({"pinned":true})").status, 200);
    clock.advanceSeconds(10);
    ASSERT_EQ(call("PUT", "/api/playlists/" + c + "/pin", R"({"pinned":true})").status, 200);
    // Had the repeated pin stored the later time, A at 20 would come before C at 30. Pinned
    // playlists lead the list, ahead of Liked Songs.
    EXPECT_EQ(shown(), (std::vector<std::string>{"C", "A", "Liked Songs", "B"}));
    EXPECT_EQ(body(get("/api/playlists/" + c, alice))["pinnedAt"], firstPin);

    ASSERT_EQ(call("PUT", "/api/playlists/" + c + "/pin", R"({"pinned":false})").status, 200);
    // A body without pinned is accepted, and C, just unpinned, stays that way.
    ASSERT_EQ(call("PUT", "/api/playlists/" + c + "/pin", "{}").status, 200);
    // Once unpinned, C falls back among the others behind B, where it stood before, and its card
    // drops the pinnedAt key entirely.
    EXPECT_EQ(shown(), (std::vector<std::string>{"A", "Liked Songs", "B", "C"}));
    EXPECT_FALSE(body(get("/api/playlists/" + c, alice)).contains("pinnedAt"));
}

}  // namespace
}  // namespace auralcrate::api
