// Audio streaming and covers over HTTP: ranges, conditional requests, HEAD,
// plain-text errors and paths that must never reach another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/served_api_fixture.h"
#include "http/http_date.h"
#include "testsupport/captured_log.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using testsupport::HttpClient;
using testsupport::SongRow;

// Serves real files from a scratch directory and compares status, headers and bytes on the stream
// and cover routes. SetUp writes the files, inserts rows that point to them and then signs in the
// one client that the tests share. storeFile gives its files this fixed modification time, which
// makes Last-Modified and the conditional answers predictable. Several rows each lack one thing,
// such as the ready status, a cover or the file itself, and so lead to the different error texts.
constexpr std::int64_t kModifiedAt = 1'700'000'000;
constexpr const char* kTextPlain = "text/plain; charset=utf-8";

class StreamApiTest : public fixtures::ServedApiTest {
protected:
    void SetUp() override {
        // The length is passed because the bytes hold a NUL; without it the string would end after
        // "OggS".
        audio_ = std::string("OggS\0\x02", 6);
        // Fills up to exactly 1000 bytes, six of header and 994 letters. The letters change from
        // byte to byte, so a range that is off by one gives a different body.
        for (int i = 0; audio_.size() < 1000; ++i) audio_.push_back(static_cast<char>('a' + i % 26));
        audioPath_ = storeFile("processed/Artist/Album/Song.opus", audio_);
        testsupport::insertSong(
            db(), SongRow(kSong).withPath(audioPath_).withCover(storeFile("covers/c.jpg", "JPEG")));
        testsupport::insertSong(db(), SongRow("webp-cover")
                                          .withPath(storeFile("p/2.opus", "x"))
                                          .withCover(storeFile("covers/c.webp", "W")));
        testsupport::insertSong(db(), SongRow("png-cover")
                                          .withPath(storeFile("p/3.opus", "x"))
                                          .withCover(storeFile("covers/c.png", "P")));
        // This row sets no cover and the next sets an empty one; both must answer "no cover".
        testsupport::insertSong(db(), SongRow("no-cover").withPath(storeFile("p/4.opus", "x")));
        testsupport::insertSong(db(),
                                SongRow("empty-cover").withPath(storeFile("p/5.opus", "x")).withCover(""));
        // Its files do exist, so a 404 for this song can only come from its status.
        testsupport::insertSong(db(), SongRow("pending")
                                          .withPath(storeFile("p/6.opus", "secret"))
                                          .withCover(storeFile("covers/6.jpg", "J"))
                                          .withStatus("pending"));
        // These paths are named but never written: the song is found, its files are not.
        testsupport::insertSong(
            db(), SongRow("gone").withPath(dir_.file("p/missing.opus")).withCover(dir_.file("x.jpg")));
        client_ = std::make_unique<HttpClient>(signedIn("alice"));
    }

    // Returns the full path for use in a song row. It checks with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    std::string storeFile(const std::string& relative, const std::string& bytes) {
        const std::string path = dir_.file(relative);
        testsupport::writeFile(path, bytes);
        // The first entry is the access time, the second the modification time. The nanoseconds
        // are zero because HTTP dates hold whole seconds.
        const timespec times[2] = {{kModifiedAt, 0}, {kModifiedAt, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    HttpClient& client() { return *client_; }

    // The letters are lower case on purpose of the lookup: the same id in capitals must not be
    // found.
    static constexpr const char* kSong = "4b0d6f4e-3f43-4b6a-9d7e-6f1c2b7a9e01";
    testsupport::ScratchDir dir_;
    std::string audio_;
    std::string audioPath_;
    std::unique_ptr<HttpClient> client_;
};

TEST_F(StreamApiTest, StreamsTheWholeFile) {
    auto reply = client().get(std::string("/api/stream/") + kSong);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, audio_);
    EXPECT_EQ(reply.header("Content-Type"), "audio/ogg");
    EXPECT_EQ(reply.header("Content-Length"), "1000");
    EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(reply.header("Last-Modified"), http::formatHttpDate(kModifiedAt));
    // Audio carries no caching header, unlike covers.
    EXPECT_FALSE(reply.hasHeader("Cache-Control"));
}

TEST_F(StreamApiTest, ByteRanges) {
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::string body;
    };
    // The file ends at byte 999, so a later end is cut to 999, even 18446744073709551616, which is
    // one more than 64 bits can hold. "-4" means the last four bytes and starts at 1000 - 4 = 996.
    // A start at 1000 or beyond, a reversed range, unreadable text and a list of ranges all get
    // 416, with the full size in Content-Range.
    const std::vector<Case> cases = {
        {"bytes=0-1", 206, "bytes 0-1/1000", audio_.substr(0, 2)},
        {"bytes=990-", 206, "bytes 990-999/1000", audio_.substr(990)},
        {"bytes=-4", 206, "bytes 996-999/1000", audio_.substr(996)},
        {"bytes=500-99999", 206, "bytes 500-999/1000", audio_.substr(500)},
        {"bytes=0-18446744073709551616", 206, "bytes 0-999/1000", audio_},
        {"bytes=1000-", 416, "bytes */1000", "Range Not Satisfiable"},
        {"bytes=5000-6000", 416, "bytes */1000", "Range Not Satisfiable"},
        {"bytes=garbage", 416, "bytes */1000", "Range Not Satisfiable"},
        {"bytes=3-1", 416, "bytes */1000", "Range Not Satisfiable"},
        {"bytes=0-1,3-4,6-7", 416, "bytes */1000", "Range Not Satisfiable"},
    };
    for (const auto& c : cases) {
        auto reply = client().get(std::string("/api/stream/") + kSong, {{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(reply.header("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(reply.body, c.body) << c.range;
        // The length is that of the part sent, or of the error text, and not that of the file.
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size())) << c.range;
    }
}

TEST_F(StreamApiTest, HeadAndConditionalRequests) {
    const std::string path = std::string("/api/stream/") + kSong;
    auto head = client().head(path);
    EXPECT_EQ(head.status, 200);
    // HEAD announces the length of the whole file though no body follows.
    EXPECT_EQ(head.header("Content-Length"), "1000");
    EXPECT_EQ(head.header("Content-Type"), "audio/ogg");
    EXPECT_TRUE(head.body.empty());

    // A date equal to the file's own time counts as not modified; a date 60 seconds earlier,
    // below, brings the whole file.
    auto notModified = client().get(path, {{"If-Modified-Since", http::formatHttpDate(kModifiedAt)}});
    EXPECT_EQ(notModified.status, 304);
    EXPECT_TRUE(notModified.body.empty());
    auto older = client().get(path, {{"If-Modified-Since", http::formatHttpDate(kModifiedAt - 60)}});
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(older.body, audio_);
    // The connection stays usable after the body-less answers.
    EXPECT_EQ(client().get(path, {{"Range", "bytes=0-3"}}).body, "OggS");
}

TEST_F(StreamApiTest, CompressionIsNeverApplied) {
    // The client offers three encodings, and the stored bytes must still arrive as they are.
    auto reply =
        client().get(std::string("/api/stream/") + kSong, {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, audio_);
    EXPECT_FALSE(reply.hasHeader("Content-Encoding"));
}

TEST_F(StreamApiTest, CoversCarryTheirTypeAndLongCaching) {
    struct Case {
        std::string id;
        std::string type;
        std::string body;
    };
    // The files hold a few letters and no image data, so the type has to follow from the file
    // name's extension.
    for (const auto& c : std::vector<Case>{{kSong, "image/jpeg", "JPEG"},
                                           {"webp-cover", "image/webp", "W"},
                                           {"png-cover", "image/png", "P"}}) {
        auto reply = client().get("/api/cover/" + c.id);
        EXPECT_EQ(reply.status, 200) << c.id;
        EXPECT_EQ(reply.header("Content-Type"), c.type) << c.id;
        // 31536000 seconds are 365 days.
        EXPECT_EQ(reply.header("Cache-Control"), "public, max-age=31536000") << c.id;
        EXPECT_EQ(reply.body, c.body) << c.id;
    }
    auto ranged = client().get(std::string("/api/cover/") + kSong, {{"Range", "bytes=1-2"}});
    EXPECT_EQ(ranged.status, 206);
    // Both ends of a range are included, so 1-2 of "JPEG" is two bytes.
    EXPECT_EQ(ranged.body, "PE");
}

TEST_F(StreamApiTest, ErrorsArePlainText) {
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // Pending and unknown songs get the same text, so the answer does not reveal that a pending
    // song exists. "no cover" means the row names no cover, "file not found" that it names a file
    // which is not there.
    const std::vector<Case> cases = {
        {"/api/stream/pending", 404, "song not found"},
        {"/api/cover/pending", 404, "song not found"},
        {"/api/stream/no-such-song", 404, "song not found"},
        {"/api/cover/no-such-song", 404, "song not found"},
        {"/api/cover/no-cover", 404, "no cover"},
        {"/api/cover/empty-cover", 404, "no cover"},
        {"/api/stream/gone", 404, "file not found"},
        {"/api/cover/gone", 404, "file not found"},
    };
    testsupport::CapturedLog log;
    for (const auto& c : cases) {
        auto reply = client().get(c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
        EXPECT_EQ(reply.header("Content-Type"), kTextPlain) << c.path;
        // An error on the cover route must not inherit the year of caching.
        EXPECT_FALSE(reply.hasHeader("Cache-Control")) << c.path;
    }
    // The missing path is expected in the log, while the caller reads only "file not found".
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line.find(dir_.file("p/missing.opus")) != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(StreamApiTest, HostileIdsNeverReachAnotherFile) {
    // An encoded slash does not split the path, so each of these arrives as one id and is looked
    // up as plain text. The last two differ from a real id only in letter case or a trailing
    // slash, and neither is normalised into a match.
    const std::vector<std::string> ids = {"..",
                                          "%2E%2E",
                                          "..%2F..%2F..%2Fetc%2Fpasswd",
                                          "%2Fetc%2Fpasswd",
                                          "'%20OR%20'1'='1",
                                          "4B0D6F4E-3F43-4B6A-9D7E-6F1C2B7A9E01",
                                          std::string(kSong) + "%2F"};
    for (const auto& id : ids) {
        for (const char* route : {"/api/stream/", "/api/cover/"}) {
            auto reply = client().get(route + id);
            EXPECT_EQ(reply.status, 404) << route << id;
            EXPECT_EQ(reply.body, "song not found") << route << id;
        }
    }
    // Paths the server refuses before any route (a NUL, a broken escape) or
    // that match no route (a real slash, a dot segment, no id).
    for (const char* path : {"/api/stream/%00", "/api/stream/x%ZZ", "/api/stream/../../etc/passwd",
                             "/api/stream/a/b", "/api/stream/"}) {
        auto reply = client().get(path);
        // Any 4xx will do, since these paths are refused at different stages.
        EXPECT_GE(reply.status, 400) << path;
        EXPECT_LT(reply.status, 500) << path;
        // "root:" is how a Unix password file usually begins, so finding it would mean that file
        // was served.
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << path;
    }
}

TEST_F(StreamApiTest, RelativePathsAreTakenFromTheWorkingDirectory) {
    // The file lies under workDir() and not under dir_, and the row holds only the relative path.
    testsupport::writeFile(workDir() / "processed" / "rel.opus", "relative bytes");
    testsupport::insertSong(db(), SongRow("rel").withPath("processed/rel.opus"));
    auto reply = client().get("/api/stream/rel");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "relative bytes");
}

TEST_F(StreamApiTest, LargeFilesAreServedInRanges) {
    // 200 MB, sparse: the server must send the last bytes without reading the rest.
    const std::string big = dir_.file("p/big.opus");
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the size to 209715196 bytes without writing data, so the file takes hardly any disk
        // space on file systems with sparse files.
        ASSERT_EQ(::ftruncate(fd, 200LL * 1024 * 1024 - 4), 0);
        // Writes the four letters without the closing NUL, right at the end, which brings the size
        // to 209715200.
        ASSERT_EQ(::pwrite(fd, "tail", 4, 200LL * 1024 * 1024 - 4), 4);
        ::close(fd);
    }
    testsupport::insertSong(db(), SongRow("big").withPath(big));
    auto reply = client().get("/api/stream/big", {{"Range", "bytes=-4"}});
    EXPECT_EQ(reply.status, 206);
    // The last four bytes start at 209715200 - 4 = 209715196.
    EXPECT_EQ(reply.header("Content-Range"), "bytes 209715196-209715199/209715200");
    EXPECT_EQ(reply.body, "tail");
    auto head = client().head("/api/stream/big");
    EXPECT_EQ(head.header("Content-Length"), "209715200");
}

}  // namespace
}  // namespace auralcrate::api
