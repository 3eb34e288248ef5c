/*
 * Drives the cover client against a local fake server and checks both the requests it sends and
 * the files it leaves. A test prepares an answer for the release path, downloads into a folder
 * below a scratch directory, then compares the whole folder listing, so a stray partial file would
 * be noticed. Waiting goes through a fake clock and sleeper that record the pauses, so tests can
 * assert pacing without spending the time. Clients from one fixture share its limiter, and
 * therefore its request slots.
 */
#include "metadata/coverartarchive/client.h"

#include <gtest/gtest.h>

#include "testsupport/fake_http_server.h"
#include "testsupport/fake_pacing.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::metadata::coverartarchive {
namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;
using testsupport::ScratchDir;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

constexpr const char* kRelease = "5b11f4ce-a62d-471e-81fc-a69a8278c7da";
// The exact path the client has to ask for; a request to another one would miss the prepared
// answer.
const std::string kCoverPath = std::string("/release/") + kRelease + "/front-500";

// Order matters: limiter is built from pacing, so pacing must come first. Clients keep a pointer
// to limiter, so none may outlive the fixture.
struct CaaFixture {
    FakeHttpServer server;
    testsupport::FakePacing pacing;
    net::IntervalLimiter limiter{kRequestInterval, pacing.time()};
    ScratchDir dir;

    // Builds a new client on each call, yet pacing carries over from one to the next because the
    // limiter lives in the fixture.
    Client client(std::chrono::milliseconds timeout = 5s) {
        ClientOptions options;
        options.baseUrl = server.baseUrl();
        options.userAgent = "AuralCrate/test";
        options.timeout = timeout;
        options.limiter = &limiter;
        options.sleeper = pacing.sleeper();
        return Client(options);
    }
    std::string folder() const { return dir.str() + "/Artist/Album"; }
    Result<std::string> download() { return client().downloadFrontCover(kRelease, folder(), "cover"); }
};

// fileName is the complete expected name, as the client adds an extension to the base name
// "cover".
struct SavedCase {
    const char* contentType;
    const char* fileName;
};

void PrintTo(const SavedCase& c, std::ostream* os) {
    *os << c.contentType;
}

class SavedCover : public ::testing::TestWithParam<SavedCase> {};

TEST_P(SavedCover, TakesItsExtensionFromTheContentType) {
    CaaFixture f;
    f.server.answer(kCoverPath, FakeResponse::bytes(GetParam().contentType, "image bytes"));
    auto saved = f.download();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, f.folder() + "/" + GetParam().fileName);
    EXPECT_EQ(f.dir.list("Artist/Album"), Names{GetParam().fileName});
    EXPECT_EQ(f.dir.read(std::string("Artist/Album/") + GetParam().fileName), "image bytes");
}

// The type is compared without regard to case or parameters, so "IMAGE/PNG; charset=binary" gives
// .png. An image type without an extension of its own, here GIF, is still saved, as .jpg.
INSTANTIATE_TEST_SUITE_P(CoverArtArchive, SavedCover,
                         ::testing::Values(SavedCase{"image/png", "cover.png"},
                                           SavedCase{"image/jpeg", "cover.jpg"},
                                           SavedCase{"image/jpg", "cover.jpg"},
                                           SavedCase{"image/webp", "cover.webp"},
                                           SavedCase{"image/gif", "cover.jpg"},
                                           SavedCase{"IMAGE/PNG; charset=binary", "cover.png"}));

TEST(CoverArtArchive, SendsTheUserAgentToTheReleasePath) {
    CaaFixture f;
    f.server.answer(kCoverPath, FakeResponse::bytes("image/jpeg", "x"));
    ASSERT_TRUE(f.download().ok());
    auto seen = f.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].header("User-Agent"), "AuralCrate/test");
}

TEST(CoverArtArchive, EscapesTheReleaseIdAsOnePathSegment) {
    CaaFixture f;
    // The surrounding spaces go, then / becomes %2F, ? becomes %3F and = becomes %3D, while dots
    // stay. Unescaped, the id would climb out of /release/ and start a query.
    f.server.answer("/release/..%2F..%2Fadmin%3Fx%3D1/front-500", FakeResponse::bytes("image/png", "x"));
    auto saved = f.client().downloadFrontCover(" ../../admin?x=1 ", f.folder(), "cover");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(f.server.requests().size(), 1u);
}

// The name comes from the content type of the final answer, not of the redirect.
TEST(CoverArtArchive, FollowsTheRedirectToTheImage) {
    CaaFixture f;
    f.server.answer(kCoverPath, FakeResponse::redirect(307, "/download/cover-500.png"));
    f.server.answer("/download/cover-500.png", FakeResponse::bytes("image/png", "png bytes"));
    auto saved = f.download();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(f.dir.read("Artist/Album/cover.png"), "png bytes");
}

TEST(CoverArtArchive, AnEmptyReleaseIdSendsNothing) {
    CaaFixture f;
    // Two spaces are an empty id once trimmed, and the error comes before any request.
    auto saved = f.client().downloadFrontCover("  ", f.folder(), "cover");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "empty release mbid");
    EXPECT_TRUE(f.server.requests().empty());
}

// With no length announced, the client can notice an oversized body only while reading it.
FakeResponse withoutLength(FakeResponse response) {
    response.sendContentLength = false;
    return response;
}

// Announces a length that need not match the body actually sent.
FakeResponse declaring(long long length, FakeResponse response) {
    response.declaredLength = length;
    return response;
}

FakeResponse withoutHeaders(FakeResponse response) {
    response.headers.clear();
    return response;
}

// 100 chunks of one byte, 50 ms apart, take about five seconds, far beyond the 300 ms time-out
// used for this case.
FakeResponse slowBody() {
    auto response = FakeResponse::bytes("image/jpeg", std::string(100, 'x'));
    response.chunkSize = 1;
    response.chunkDelay = 50ms;
    return response;
}

// An empty error does two things in the test: it selects the 300 ms time-out and it skips the
// comparison of the message. SlowBody and TruncatedBody use it.
struct FailedCase {
    const char* name;
    FakeResponse answer;
    std::string error;  // "" for a transport error
};

void PrintTo(const FailedCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedCover : public ::testing::TestWithParam<FailedCase> {};

// A failed download must not touch an older cover, so the test plants one and then checks both its
// bytes and that it is still alone in the folder.
TEST_P(FailedCover, LeavesTheExistingCoverAndNothingElse) {
    CaaFixture f;
    f.dir.write("Artist/Album/cover.jpg", "old cover");
    f.server.answer(kCoverPath, GetParam().answer);
    // Only the slow body meets the short time-out; the others get room for ten mebibytes.
    auto saved =
        f.client(GetParam().error.empty() ? 300ms : 30s).downloadFrontCover(kRelease, f.folder(), "cover");
    ASSERT_FALSE(saved.ok());
    if (!GetParam().error.empty()) {
        EXPECT_EQ(saved.error().message, GetParam().error);
    }
    EXPECT_EQ(f.dir.list("Artist/Album"), Names{"cover.jpg"});
    EXPECT_EQ(f.dir.read("Artist/Album/cover.jpg"), "old cover");
}

// Ten mebibytes are 10485760 bytes, so 10485761 is the first size refused. DeclaredTooLarge sends
// a single byte and is refused for its header alone. StreamedTooLarge sends 4096 bytes more than
// that first size, yet the message says 10485761: the count stops one byte past the limit.
// TruncatedBody promises 1000 bytes and delivers five.
INSTANTIATE_TEST_SUITE_P(
    CoverArtArchive, FailedCover,
    ::testing::Values(
        FailedCase{"HtmlPage",
                   FakeResponse::text(200, "<html>Not an image</html>", "text/html; charset=utf-8"),
                   R"(coverartarchive unexpected content-type "text/html; charset=utf-8")"},
        FailedCase{"NoContentType", withoutHeaders(FakeResponse::text(200, "bytes")),
                   R"(coverartarchive unexpected content-type "")"},
        FailedCase{"ControlCharactersQuoted", FakeResponse::text(200, "bytes", "text/\"x\"\tq"),
                   R"(coverartarchive unexpected content-type "text/\"x\"\tq")"},
        FailedCase{"MalformedContentType", FakeResponse::text(200, "bytes", "image/"),
                   R"(coverartarchive unexpected content-type "image/")"},
        FailedCase{"NotFound", FakeResponse::text(404, "<html>404</html>", "text/html"),
                   "coverartarchive http 404"},
        FailedCase{"ServerError", FakeResponse::text(503, "busy"), "coverartarchive http 503"},
        FailedCase{"DeclaredTooLarge", declaring(10485761, FakeResponse::bytes("image/png", "x")),
                   "coverartarchive response too large: 10485761 bytes"},
        FailedCase{"StreamedTooLarge",
                   withoutLength(FakeResponse::bytes("image/png", std::string(10485761 + 4096, 'x'))),
                   "coverartarchive response too large: wrote 10485761 bytes"},
        FailedCase{"EmptyBody", FakeResponse::bytes("image/png", ""), "coverartarchive empty response"},
        FailedCase{"SlowBody", slowBody(), ""},
        FailedCase{"TruncatedBody", declaring(1000, FakeResponse::bytes("image/png", "short")), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit itself is allowed. The body comes without a length, so the count made while reading is
// what gets tested.
TEST(CoverArtArchive, ACoverOfExactlyTheLimitIsSaved) {
    CaaFixture f;
    f.server.answer(kCoverPath,
                    withoutLength(FakeResponse::bytes("image/jpeg", std::string(kMaxCoverBytes, 'x'))));
    auto saved = f.download();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(f.dir.read("Artist/Album/cover.jpg").size(), static_cast<std::size_t>(kMaxCoverBytes));
}

// The client waits as told but does not ask again: one request, then the error. The wait holds
// back whatever the caller does next.
TEST(CoverArtArchive, TooManyRequestsSleepsRetryAfterUpToThirtySecondsAndFails) {
    struct Case {
        const char* retryAfter;
        std::vector<std::chrono::nanoseconds> sleeps;
    };
    // 86400 seconds are cut to 30, while "0" and a value that is not a number cause no sleep at
    // all.
    for (const Case& c : {Case{"5", {5s}}, Case{"86400", {30s}}, Case{"0", {}}, Case{"later", {}}}) {
        CaaFixture f;
        auto answer = FakeResponse::text(429, "slow down");
        answer.headers.emplace_back("Retry-After", c.retryAfter);
        f.server.answer(kCoverPath, answer);
        auto saved = f.download();
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, "coverartarchive http 429");
        // A single request takes the first slot without waiting, so the recorded sleeps are just
        // those from Retry-After.
        EXPECT_EQ(f.pacing.sleeps(), c.sleeps) << c.retryAfter;
        EXPECT_EQ(f.server.requests().size(), 1u);
        EXPECT_TRUE(f.dir.list("Artist/Album").empty());
    }
}

TEST(CoverArtArchive, AFolderThatCannotBeMadeIsAnError) {
    CaaFixture f;
    // A file named Artist stops the folder Artist/Album from being made. No request is seen, so
    // the folder is prepared before anything is sent.
    f.dir.write("Artist", "a file in the way");
    EXPECT_FALSE(f.download().ok());
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(CoverArtArchivePacing, EveryDownloadTakesAHalfSecondSlot) {
    // Checks the limiter shared by the process; the rest of the test uses the fixture's own, with
    // the fake clock.
    EXPECT_EQ(processLimiter().interval(), 500ms);
    CaaFixture f;
    f.server.answer(kCoverPath, FakeResponse::bytes("image/jpeg", "x"));
    ASSERT_TRUE(f.download().ok());
    ASSERT_TRUE(f.download().ok());
    ASSERT_TRUE(f.download().ok());
    // Three downloads give two waits, as the first finds a free slot. Each call uses a new client,
    // so the spacing must come from the shared limiter.
    EXPECT_EQ(f.pacing.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 500ms}));
}

// Text that is not a type, a slash and a subtype gives "": a lone "image" fails, and so does a
// second word without a semicolon. extensionForMediaType falls back to .jpg for types it has no
// extension for.
TEST(MediaType, DropsParametersAndLowerCases) {
    EXPECT_EQ(mediaTypeOf("Image/JPEG; charset=x"), "image/jpeg");
    EXPECT_EQ(mediaTypeOf(" image/png "), "image/png");
    EXPECT_EQ(mediaTypeOf("image"), "");
    EXPECT_EQ(mediaTypeOf("image/png garbage"), "");
    EXPECT_EQ(mediaTypeOf(""), "");
    EXPECT_EQ(extensionForMediaType("image/webp"), ".webp");
    EXPECT_EQ(extensionForMediaType("image/bmp"), ".jpg");
}

}  // namespace
}  // namespace auralcrate::metadata::coverartarchive
