// Uploads into the unprocessed folder over HTTP: the order of the stored
// files, names that clash, names that must not be used, and bodies that are
// not uploads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/served_api_fixture.h"
#include "testsupport/multipart_body.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::FormPart;
using testsupport::HttpClient;

// Whole seconds since the epoch, the unit the route puts into the name of a clashing file.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class UploadTest : public fixtures::ServedApiTest {
protected:
    // Only the setting is written, not the folder, so the first upload has to create it.
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(signedIn("admin"));
        incoming_ = workDir() / "media" / "incoming";
        ASSERT_TRUE(db().exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('unprocessedDir', ?)",
                              {incoming_.string()})
                        .ok());
    }

    // Without a client the administrator sends. The content type must come from the same form as
    // the body, because it names the boundary that separates the parts.
    testsupport::HttpResponse upload(const std::vector<FormPart>& parts, HttpClient* client = nullptr) {
        const auto form = testsupport::multipartBody(parts);
        return (client ? client : admin_.get())
            ->request("POST", "/api/admin/upload", form.body, {{"Content-Type", form.contentType}});
    }
    // A folder that was never created counts as empty; the directory iterator would throw on it.
    // The names are sorted because a directory is listed in no fixed order.
    std::vector<std::string> stored() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(incoming_)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(incoming_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string content(const std::string& name) const { return testsupport::readFile(incoming_ / name); }

    std::unique_ptr<HttpClient> admin_;
    std::filesystem::path incoming_;
};

// The "file" part is sent first but saved last: the "files" parts go before it in their own order.
// The title has no file name and is not stored. The explicit length of 9 keeps the leading zero
// byte, and the final line break shows that only the break belonging to the boundary is cut off.
TEST_F(UploadTest, StoresFilesPartsThenFilePartsAndCreatesTheFolder) {
    auto reply = upload({{"file", "c.ogg", "third"},
                         {"files", "a.mp3", "first"},
                         {"title", std::nullopt, "a plain value"},
                         {"files", "b.flac", std::string("\0second\r\n", 9)}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"errors":[],"failed":[],"saved":["a.mp3","b.flac","c.ogg"],"success":true})");
    EXPECT_EQ(stored(), (std::vector<std::string>{"a.mp3", "b.flac", "c.ogg"}));
    EXPECT_EQ(content("a.mp3"), "first");
    EXPECT_EQ(content("b.flac"), std::string("\0second\r\n", 9));
    EXPECT_EQ(content("c.ogg"), "third");
}

TEST_F(UploadTest, UploadingADeletedSongsFileForgetsItsKeptSourceSoThePassImportsIt) {
    // Both kept sources are 5 bytes long, so the size cannot tell them apart and only the content
    // hash decides.
    const auto keep = [&](const std::string& path, const std::string& content, const std::string& sha256) {
        ASSERT_TRUE(
            db().exec("INSERT INTO deleted_sources (source_path, size, modified_ns, content_sha256, title, "
                      "artist, deleted_at) VALUES (?, ?, 1, ?, 'T', 'A', 1)",
                      {path, static_cast<std::int64_t>(content.size()), sha256})
                .ok());
    };
    // Deleted songs' sources: one with the uploaded content (under another
    // name, since removed), one with other content of the same size.
    keep("/old/place/first.mp3", "first", "a7937b64b8caa58f03721bb6bacf5c78cb235febe0e70b1b84cd99541461a08e");
    keep("/old/place/other.mp3", "other", "d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa");
    // A file that is not saved brings nothing back.
    auto unsaved = upload({{"file", "..", "first"}});
    ASSERT_EQ(unsaved.status, 200) << unsaved.body;
    EXPECT_EQ(unsaved.json()["failed"], (json{".."}));
    auto kept = db().query("SELECT count(*) FROM deleted_sources");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->rows[0].integer(0), 2);

    // The name differs from the kept "first.mp3", so the row is found by its content, and only the
    // other source is left.
    auto reply = upload({{"file", "again.mp3", "first"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto left = db().query("SELECT source_path FROM deleted_sources");
    ASSERT_TRUE(left.ok());
    ASSERT_EQ(left->rows.size(), 1u);
    EXPECT_EQ(left->rows[0].text(0), "/old/place/other.mp3");
}

// The index is the file's place in the upload, counted from 0. If the second is 100, "a.flac"
// becomes "a-100-1.flac", with the addition before the extension, and "notes" becomes
// "notes-100-2". The free name "x.mp3" stays as it is.
TEST_F(UploadTest, ATakenNameGetsTheTimeAndTheIndex) {
    testsupport::writeFile(incoming_ / "a.flac", "old");
    testsupport::writeFile(incoming_ / "notes", "old notes");
    const std::int64_t before = unixNow();
    auto reply =
        upload({{"files", "x.mp3", "x"}, {"files", "a.flac", "new"}, {"file", "notes", "new notes"}});
    const std::int64_t after = unixNow();
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json saved = reply.json()["saved"];
    ASSERT_EQ(saved.size(), 3u);
    bool matched = false;
    // The clock may move on during the request, so each second between the two readings is
    // accepted, but both names must carry the same one.
    for (std::int64_t t = before; t <= after; ++t) {
        matched = matched || (saved[1] == "a-" + std::to_string(t) + "-1.flac" &&
                              saved[2] == "notes-" + std::to_string(t) + "-2");
    }
    EXPECT_TRUE(matched) << reply.body;
    EXPECT_EQ(content("a.flac"), "old");
    EXPECT_EQ(content("notes"), "old notes");
    EXPECT_EQ(content(saved[1].get<std::string>()), "new");
}

// Only the last part of a path is used, so "../../escape.mp3" is saved as "escape.mp3", while
// "/etc/" has nothing after its slash and fails. The length of 8 keeps the zero byte inside the
// name. Bad names do not fail the request: one file is saved, five are reported and the status is
// 200.
TEST_F(UploadTest, UnsafeNamesFailAndNothingLandsOutsideTheFolder) {
    auto reply = upload({{"files", "../../escape.mp3", "a"},
                         {"files", "..", "b"},
                         {"files", "", "c"},
                         {"files", "/etc/", "d"},
                         {"files", std::string("nul\0.mp3", 8), "e"},
                         {"files", "bell\x07.mp3", "f"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["saved"], (json{"escape.mp3"}));
    // Failed names come back exactly as they were sent, in the order of the upload.
    EXPECT_EQ(reply.json()["failed"], (json{"..", "", "/etc/", std::string("nul\0.mp3", 8), "bell\x07.mp3"}));
    // Each failed file says why, beside its name.
    ASSERT_EQ(reply.json()["errors"].size(), 5u);
    EXPECT_EQ(reply.json()["errors"][0], (json{{"file", ".."}, {"error", "the file name names no file"}}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"escape.mp3"}));
    // These are the places two levels and one level above the folder, where the dots in the name
    // would have led.
    EXPECT_FALSE(std::filesystem::exists(workDir() / "escape.mp3"));
    EXPECT_FALSE(std::filesystem::exists(workDir() / "media" / "escape.mp3"));
}

// The label becomes part of the test's name, so it must be unique and consist of letters, digits
// and underscores.
struct BadUpload {
    const char* label;
    std::string contentType;
    std::string body;
    std::string error;
};

// Builds well-formed one-byte files with the boundary "b", so nothing but their number can be the
// reason for a refusal. One part takes 70 bytes, so 10000 parts with the closing line make 700007
// bytes, far below the size limit.
std::string tinyParts(int count) {
    std::string body;
    for (int i = 0; i < count; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"files\"; filename=\"t\"\r\n\r\nx\r\n";
    return body + "--b--\r\n";
}

class BadUploads : public UploadTest, public ::testing::WithParamInterface<BadUpload> {};

TEST_P(BadUploads, AnswerBadRequestAndStoreNothing) {
    // Sends the body as it is, because upload() can only build complete forms.
    auto reply = admin_->request("POST", "/api/admin/upload", GetParam().body,
                                 {{"Content-Type", GetParam().contentType}});
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json(), (json{{"error", GetParam().error}}));
    EXPECT_TRUE(stored().empty());
}

// The last body is a complete form and gets its own error. Its parts are a "files" field without a
// file name, a file under another field and a file without a field name, and none of them counts
// as an upload.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BadUploads,
    ::testing::Values(
        BadUpload{"json", "application/json", R"({"files":[]})", "invalid upload"},
        BadUpload{"no_boundary", "multipart/form-data", "--b\r\n\r\nx\r\n--b--", "invalid upload"},
        BadUpload{"truncated", "multipart/form-data; boundary=b",
                  "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.mp3\"\r\n\r\nhalf",
                  "invalid upload"},
        BadUpload{"ten_thousand_parts", "multipart/form-data; boundary=b", tinyParts(10000),
                  "invalid upload"},
        BadUpload{"no_file_field", "multipart/form-data; boundary=b",
                  "--b\r\nContent-Disposition: form-data; name=\"files\"\r\n\r\nnot a file\r\n"
                  "--b\r\nContent-Disposition: form-data; name=\"other\"; filename=\"x.mp3\"\r\n\r\nx\r\n"
                  "--b\r\nContent-Disposition: form-data; filename=\"unnamed.mp3\"\r\n\r\nx\r\n--b--",
                  "file is required"}),
    [](const auto& info) { return std::string(info.param.label); });

// The announced length is one byte over 50 * 1024 * 1024 = 52428800. Only the head is sent, so the
// 413 has to be decided from the Content-Length; a server waiting for the body would not answer.
TEST_F(UploadTest, ABodyOverTheLimitIsRefusedBeforeItIsRead) {
    HttpClient& client = *admin_;
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.sendRaw("POST /api/admin/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: " +
                               client.forwardedFor() + "\r\nCookie: session=" + client.cookie("session") +
                               "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                               "Content-Length: 52428801\r\n\r\n"));
    auto reply = client.readResponse();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 413);
    EXPECT_TRUE(stored().empty());
}

TEST_F(UploadTest, OnlyAdministratorsUpload) {
    HttpClient listener = signedIn("lena");
    // The form itself is valid, so the refusal depends on the account alone.
    EXPECT_EQ(upload({{"file", "a.mp3", "x"}}, &listener).status, 403);
    EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace auralcrate::api
