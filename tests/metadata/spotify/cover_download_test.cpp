/*
 * Checks how a cover image is fetched over HTTP and stored on disk. Each test prepares the scratch
 * directory or the fake server's answers, runs a download, then compares the returned path or
 * error with what the directory holds. Small helpers reshape an answer, dropping its type, slowing
 * it or misstating its length, to reach one failure at a time. A failed download has to leave an
 * earlier cover untouched and no partial file beside it.
 */
#include <gtest/gtest.h>

#include "spotify_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::metadata::spotify {
namespace {

using testsupport::FakeResponse;
using testsupport::ScratchDir;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

constexpr const char* kImagePath = "/image/ab67616d";

// folder() must stay in step with the relative "Artist/Album" that the tests pass to dir. Nothing
// creates it up front, so a first download also has to make the missing parents.
struct CoverFixture : SpotifyFixture {
    ScratchDir dir;
    std::string folder() const { return dir.str() + "/Artist/Album"; }
    std::string address() const { return server.baseUrl() + kImagePath; }
};

// A nullopt type clears the headers, so the client sees no Content-Type at all rather than an
// empty one.
FakeResponse image(std::optional<std::string> contentType, std::string body = "image bytes") {
    auto response = FakeResponse::bytes(contentType.value_or(""), std::move(body));
    if (!contentType) response.headers.clear();
    return response;
}

// The type is matched as a whole: "image/png" gives .png, but "image/png; charset=binary" matches
// nothing and falls back to .jpg, as a missing type does.
TEST(DownloadCover, TakesTheExtensionFromTheWholeContentType) {
    struct Case {
        std::optional<std::string> contentType;
        const char* fileName;
    };
    for (const Case& c :
         {Case{"image/png", "cover.png"}, Case{"image/webp", "cover.webp"}, Case{"image/jpeg", "cover.jpg"},
          Case{std::nullopt, "cover.jpg"}, Case{"image/png; charset=binary", "cover.jpg"}}) {
        CoverFixture f;
        f.server.answer(kImagePath, image(c.contentType));
        auto saved = f.client()->downloadCover(f.address(), f.folder(), "cover");
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ(*saved, f.folder() + "/" + c.fileName);
        EXPECT_EQ(f.dir.list("Artist/Album"), Names{c.fileName});
        EXPECT_EQ(f.dir.read(std::string("Artist/Album/") + c.fileName), "image bytes");
    }
}

TEST(DownloadCover, SendsNoAuthorisationAndFollowsRedirects) {
    CoverFixture f;
    f.server.answer(kImagePath, FakeResponse::redirect(302, "/cdn/real.png"));
    f.server.answer("/cdn/real.png", image("image/png"));
    auto client = f.client();
    // Fetching a token first gives the client something it could send; without it, the missing
    // header on the image requests would prove little.
    ASSERT_TRUE(client->getToken().ok());
    ASSERT_TRUE(client->downloadCover(f.address(), f.folder(), "cover").ok());
    for (const auto& request : f.server.requests()) {
        if (request.path != kTokenPath) {
            EXPECT_EQ(request.header("Authorization"), "") << request.path;
        }
    }
    EXPECT_EQ(f.dir.read("Artist/Album/cover.png"), "image bytes");
}

TEST(DownloadCover, ReplacesAnExistingCoverOnlyWhenComplete) {
    CoverFixture f;
    f.dir.write("Artist/Album/cover.jpg", "old");
    f.server.answer(kImagePath, image("image/jpeg", "new"));
    ASSERT_TRUE(f.client()->downloadCover(f.address(), f.folder(), "cover").ok());
    EXPECT_EQ(f.dir.read("Artist/Album/cover.jpg"), "new");
}

// One byte every 50 ms makes a 100-byte body take about five seconds, far beyond the 300 ms
// time-out.
FakeResponse slow(FakeResponse response) {
    response.chunkSize = 1;
    response.chunkDelay = 50ms;
    return response;
}

// Without a Content-Length the client can notice an oversized body only by counting bytes as they
// arrive.
FakeResponse streamed(FakeResponse response) {
    response.sendContentLength = false;
    return response;
}

// The declared length need not match the body, so eleven bytes can claim to exceed the limit.
FakeResponse declaring(long long length, FakeResponse response) {
    response.declaredLength = length;
    return response;
}

// The streamed body is 100 bytes over the limit, yet the error reports 10485761: writing stops one
// byte past the 10485760 allowed.
TEST(DownloadCover, FailuresLeaveTheExistingCoverAndNothingElse) {
    struct Case {
        const char* name;
        FakeResponse answer;
        std::string error;  // "" for a transport error
    };
    for (const Case& c :
         {Case{"not found", FakeResponse::text(404, "<html>gone</html>", "text/html"),
               "cover download failed with status 404"},
          Case{"declared too large", declaring(kMaxCoverBytes + 1, image("image/jpeg")),
               "cover download too large: 10485761 bytes"},
          Case{"streamed too large", streamed(image("image/jpeg", std::string(kMaxCoverBytes + 100, 'x'))),
               "writing cover file: cover too large: wrote 10485761 bytes"},
          Case{"empty", image("image/jpeg", ""), "writing cover file: empty cover"},
          Case{"slow body", slow(image("image/jpeg", std::string(100, 'x'))), ""}}) {
        CoverFixture f;
        f.dir.write("Artist/Album/cover.jpg", "old");
        f.server.answer(kImagePath, c.answer);
        // Only the slow body meets the short time-out; the others get room for ten mebibytes.
        auto saved = f.client(c.error.empty() ? 300ms : 30s)->downloadCover(f.address(), f.folder(), "cover");
        ASSERT_FALSE(saved.ok()) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(saved.error().message.starts_with("downloading cover: ")) << saved.error().message;
        } else {
            EXPECT_EQ(saved.error().message, c.error) << c.name;
        }
        EXPECT_EQ(f.dir.list("Artist/Album"), Names{"cover.jpg"}) << c.name;
        EXPECT_EQ(f.dir.read("Artist/Album/cover.jpg"), "old") << c.name;
    }
}

TEST(DownloadCover, OnlyWebAddressesAreFetched) {
    CoverFixture f;
    auto client = f.client();
    auto empty = client->downloadCover("", f.folder(), "cover");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, "empty cover URL");
    auto local = client->downloadCover("file:///etc/passwd", f.folder(), "cover");
    ASSERT_FALSE(local.ok());
    EXPECT_EQ(local.error().message, R"(downloading cover: unsupported protocol scheme "file")");
    EXPECT_TRUE(f.dir.list().empty());
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(DownloadCover, AFolderThatCannotBeMadeIsAnError) {
    CoverFixture f;
    // A plain file named Artist blocks the directory, while the valid image answer rules out the
    // download as the cause.
    f.dir.write("Artist", "a file in the way");
    f.server.answer(kImagePath, image("image/png"));
    auto saved = f.client()->downloadCover(f.address(), f.folder(), "cover");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().message.starts_with("creating cover directory: ")) << saved.error().message;
}

}  // namespace
}  // namespace auralcrate::metadata::spotify
