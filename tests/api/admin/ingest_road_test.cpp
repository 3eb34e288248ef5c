// The server's main road over real HTTP: register, configure, ingest, watch
// the status stream, list, stream audio and resolve a pending file.
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/admin_http_fixture.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using nlohmann::json;

// Each test talks to a served app through one HttpClient, after SetUp has registered an
// administrator and stored three folders under the app's own directory. The long test takes three
// files from the input folder: two become songs, and the third becomes a pending entry whose id
// then drives the reprocess route until the song list holds three. Its steps build on each other,
// since the stream has to be open before the pass starts and the pending list gives the id to
// resolve. The other tests reuse the setup for unknown ids, bad bodies and a folder that can't be
// created.
class IngestRoadTest : public ::testing::Test {
protected:
    IngestRoadTest() : app(shortPeriods()), admin(app.client()) {}

    // This work sits in SetUp because a fatal assertion here keeps the test body from running, so
    // no test goes on with folders that were not stored. Registration comes first, as the settings
    // route belongs to the administrator.
    void SetUp() override {
        registerAdministrator(admin);
        media = app.dir() / "media";
        json settings = {{"unprocessedDir", (media / "in").string()},
                         {"processedDir", (media / "library").string()},
                         {"unprocessableDir", (media / "unprocessable").string()},
                         {"opusKbps", 64},
                         {"parallel", 2}};
        auto saved = admin.put("/api/admin/settings", settings);
        ASSERT_EQ(saved.status, 200) << saved.body;
    }

    // The status is checked with EXPECT because ASSERT can't be used in a function that returns a
    // value. Callers check the shape of the list themselves.
    json songs() {
        auto response = admin.get("/api/songs");
        EXPECT_EQ(response.status, 200) << response.body;
        return response.json()["songs"];
    }

    // Members are built in the order they are declared, and admin comes from app.client(), so app
    // has to stay above it.
    TestApp app;
    HttpClient admin;
    fs::path media;
};

TEST_F(IngestRoadTest, ConfigureIngestWatchListStreamAndResolve) {
    namespace media_files = ::auralcrate::testsupport;
    media_files::makeTaggedFile(media / "in" / "first.mp3", {"First Song", "Band One", "Debut", ""});
    // The subfolder makes the pass look below the top of the input folder, and the other format
    // gives it a second kind of source to convert.
    media_files::makeTaggedFile(media / "in" / "Sub" / "second.flac",
                                {"Second Song", "Band Two", "Later", ""});
    // Neither tags nor an artist in its name: it waits for metadata.
    media_files::makeTone(media / "in" / "mystery.wav");

    // The stream opens before the pass is started, so a short pass can't finish unseen. It carries
    // the administrator's session cookie.
    StatusStream stream(app, admin.cookie("session"));
    ASSERT_TRUE(stream.opened());
    ASSERT_EQ(stream.next(), ": connected\n\n");
    // The idle frames before the pass show the empty library, once measured.
    auto first = stream.nextFrame();
    // The loop ends at the first frame with a storage figure, when the stream ends, or after 400
    // more frames, so a figure that never comes fails the test instead of hanging it.
    for (int i = 0; i < 400 && first && !first->contains("storageBytes"); ++i) first = stream.nextFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["storageBytes"], 0);
    // Taken after the frame arrived, so the figure is at least as old as this clock says.
    const auto firstMeasured = std::chrono::steady_clock::now();

    auto started = admin.post("/api/admin/process", json::object());
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(started.json(), json({{"started", true}}));

    std::optional<json> complete;
    bool sawRunning = false;
    // The bound of 2000 frames turns a pass that never completes into a failure at the check below
    // the loop.
    for (int frames = 0; frames < 2000 && !complete; ++frames) {
        auto frame = stream.nextFrame();
        ASSERT_TRUE(frame) << "the stream ended before the pass completed";
        const json& status = (*frame)["status"];
        // Completion counts only after a running frame, so an idle frame from before the pass
        // can't end the loop.
        if (status["running"] == true) {
            sawRunning = true;
            EXPECT_FALSE(frame->contains("storageBytes"));
            // The count is what is left to do: with a total of 3, one processed and one failed, it
            // has to be 1.
            EXPECT_EQ(
                (*frame)["processingCount"],
                status["total"].get<int>() - status["processed"].get<int>() - status["failed"].get<int>());
        } else if (sawRunning && status["current_file"] == "Complete") {
            complete = frame;
        }
    }
    ASSERT_TRUE(complete);
    stream.close();
    EXPECT_EQ((*complete)["status"]["total"], 3);
    EXPECT_EQ((*complete)["status"]["processed"], 2);
    EXPECT_EQ((*complete)["status"]["failed"], 1);
    EXPECT_EQ((*complete)["status"]["errors"], json({"mystery.wav: Missing required metadata: artist"}));
    EXPECT_EQ((*complete)["readyCount"], 2);
    EXPECT_EQ((*complete)["pendingCount"], 1);
    // The storage walk is shared and its figure stays fresh for 10 s, so a
    // pass that ended sooner shows the figure from before it.
    ASSERT_TRUE(complete->contains("storageBytes"));
    // One second of slack lies on each side of the 10 s limit. Between 9 and 11 s either figure
    // may be right, so neither is demanded.
    if (std::chrono::steady_clock::now() - firstMeasured < std::chrono::seconds(9)) {
        EXPECT_EQ((*complete)["storageBytes"], 0);
    } else if (std::chrono::steady_clock::now() - firstMeasured > std::chrono::seconds(11)) {
        EXPECT_GT((*complete)["storageBytes"].get<std::int64_t>(), 0);
    }

    // The two tagged files are songs now.
    json list = songs();
    ASSERT_TRUE(list.is_array()) << list;
    ASSERT_EQ(list.size(), 2u);
    std::string firstId;
    // The song is looked up by title, so the test doesn't depend on the order of the list.
    for (const auto& song : list) {
        if (song["title"] == "First Song") firstId = song["id"];
    }
    ASSERT_FALSE(firstId.empty()) << list;

    // Their audio streams as Opus, with byte ranges.
    auto whole = admin.get("/api/stream/" + firstId);
    ASSERT_EQ(whole.status, 200);
    // Enough bytes for the range 10-49 below to lie fully inside the body.
    ASSERT_GT(whole.body.size(), 100u);
    EXPECT_EQ(whole.body.substr(0, 4), "OggS");
    // Both ends of a byte range are included, so 10-49 is 40 bytes, which matches substr(10, 40).
    auto range = admin.get("/api/stream/" + firstId, {{"Range", "bytes=10-49"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, whole.body.substr(10, 40));
    EXPECT_EQ(range.header("Content-Range"), "bytes 10-49/" + std::to_string(whole.body.size()));

    // The third waits for metadata.
    auto pending = admin.get("/api/admin/pending");
    ASSERT_EQ(pending.status, 200);
    const json files = pending.json()["files"];
    ASSERT_EQ(files.size(), 1u) << pending.body;
    EXPECT_EQ(files[0]["filename"], "mystery.wav");
    EXPECT_EQ(files[0]["detected_title"], "mystery");
    EXPECT_EQ(files[0]["detected_artist"], "");
    EXPECT_EQ(files[0]["error"], "Missing required metadata: artist");
    // The path names the file's place in the unprocessable folder, so the pass has moved it out of
    // the input folder.
    EXPECT_EQ(files[0]["original_path"], (media / "unprocessable" / "mystery.wav").string());

    // An empty artist is refused and the entry stays pending, which lets the next request use the
    // same id.
    auto refused = admin.post("/api/admin/pending/" + files[0]["id"].get<std::string>() + "/reprocess",
                              json{{"title", "Mystery"}, {"artist", ""}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), json({{"error", "title and artist are required"}}));

    auto resolved = admin.post("/api/admin/pending/" + files[0]["id"].get<std::string>() + "/reprocess",
                               json{{"title", "Mystery"}, {"artist", "Band Three"}, {"album", "Found"}});
    ASSERT_EQ(resolved.status, 200) << resolved.body;
    EXPECT_EQ(resolved.json(), json({{"success", true}}));

    list = songs();
    ASSERT_EQ(list.size(), 3u) << list;
    // With nothing left to resolve the list is null, not an empty array.
    EXPECT_EQ(admin.get("/api/admin/pending").json(), json({{"files", nullptr}}));
    EXPECT_TRUE(fs::exists(media / "library" / "Band Three" / "Found" / "Mystery.opus"));
}

TEST_F(IngestRoadTest, PendingRoutesAnswerUnknownIdsAndBadBodies) {
    auto missing =
        admin.post("/api/admin/pending/no-such-id/reprocess", json{{"title", "T"}, {"artist", "A"}});
    EXPECT_EQ(missing.status, 500);
    EXPECT_TRUE(missing.json()["error"].get<std::string>().starts_with("file not found: ")) << missing.body;
    // A cut-off object, an array and a title of the wrong type. The id is unknown too, yet the
    // answer is 400 and not the 500 above, so the body is checked before the id is looked up.
    for (const char* body : {"{", "[1]", R"({"title": 5, "artist": "A"})"}) {
        auto bad = admin.request("POST", "/api/admin/pending/some-id/reprocess", body,
                                 {{"Content-Type", "application/json"}});
        EXPECT_EQ(bad.status, 400) << body;
        EXPECT_EQ(bad.json(), json({{"error", "invalid body"}})) << body;
    }
    // Deleting an id that doesn't exist counts as success, so a repeated delete does no harm.
    auto deleted = admin.post("/api/admin/pending/no-such-id/delete", json::object());
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.json(), json({{"success", true}}));
    EXPECT_EQ(admin.get("/api/admin/pending").json(), json({{"files", nullptr}}));
}

TEST_F(IngestRoadTest, DirectoryFailuresReachTheStatusAndTheServerStaysUp) {
    // A file where the library folder should go makes the pass fail early.
    json settings = admin.get("/api/admin/settings").json();
    ::auralcrate::testsupport::writeFile(media / "blocker", "not a folder");
    // No folder can be made below a regular file. The other settings go back as they were read.
    settings["processedDir"] = (media / "blocker" / "library").string();
    ASSERT_EQ(admin.put("/api/admin/settings", settings).status, 200);

    ASSERT_EQ(admin.post("/api/admin/process", json::object()).status, 200);
    // The start is answered before the pass has failed, so the error is polled for in the status.
    ASSERT_TRUE(eventually([&] {
        auto stats = admin.get("/api/admin/stats").json();
        return stats["processStatus"]["current_file"].get<std::string>().starts_with("Error: ");
    }));
    auto stats = admin.get("/api/admin/stats").json();
    EXPECT_EQ(stats["scanRunning"], false);
    EXPECT_NE(stats["processStatus"]["current_file"].get<std::string>().find("failed to create directory"),
              std::string::npos)
        << stats;
    // The server stays up and answers.
    EXPECT_EQ(admin.get("/api/info").status, 200);
}

}  // namespace
}  // namespace auralcrate::api
