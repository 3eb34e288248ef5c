/*
 * Runs sendFile against real files in a scratch directory and checks the status, headers and bytes
 * of its answers. The fixture writes one 20-byte file with a fixed modification time; the tests
 * build requests with get(), pass them through send() and read the answer back with bodyBytes().
 * Conditions on the date are decided before ranges, and a range with If-Range holds only if the
 * date matches exactly. The expected ranges and dates depend on the fixture's content and time, so
 * a change to either has to be carried into the tables.
 */
#include "http/file_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_date.h"
#include "support/log.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

constexpr std::int64_t kModifiedAt = 1'700'000'000;

class FileSenderTest : public ::testing::Test {
protected:
    // The content is 20 bytes long and each one is different, so a wrong offset shows in the
    // bytes. The time is set after the write, because writing would move it to the present.
    void SetUp() override {
        content_ = "0123456789abcdefghij";
        path_ = dir_.file("Artist/Album/Song.opus");
        testsupport::writeFile(path_, content_);
        setModified(path_, kModifiedAt);
    }

    static void setModified(const std::string& path, std::int64_t seconds) {
        // Access and modification time get the same value with zero nanoseconds, as HTTP dates
        // carry whole seconds only.
        const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Builds a request for sendFile. The path in it is a fixed one, since the file to send is
    // passed separately.
    static Request get(std::vector<std::pair<std::string, std::string>> headers = {},
                       std::string method = "GET") {
        Request r;
        r.method = std::move(method);
        r.path = "/file";
        for (auto& [name, value] : headers) r.headers.add(name, value);
        return r;
    }

    // The bytes the server would send for the response's file body.
    static std::string bodyBytes(const Response& response) {
        // Answers without a file, such as a 416, carry their text in the body, so the tables can
        // compare both kinds through one call.
        if (!response.file) return response.body;
        std::string out(static_cast<std::size_t>(response.file->length), '\0');
        // Reads at the response's own offset without moving the descriptor's position. Fewer bytes
        // than the announced length fail the check below.
        const ssize_t got = ::pread(response.file->fd->get(), out.data(), out.size(), response.file->offset);
        EXPECT_EQ(got, static_cast<ssize_t>(out.size()));
        return out;
    }

    Response send(const Request& request, const FileSendOptions& options = {}) {
        return sendFile(request, path_, options, mime_);
    }

    testsupport::ScratchDir dir_;
    std::string path_;
    std::string content_;
    // A small table of its own keeps the expected types independent of the machine. It has no
    // entry for webp or xyz.
    MimeTypes mime_ = MimeTypes::parse("audio/ogg oga ogg opus\nimage/jpeg jpg jpeg\n");
};

TEST_F(FileSenderTest, WholeFileCarriesTypeDateAndRanges) {
    const Response r = send(get());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(r.header("Last-Modified"), formatHttpDate(kModifiedAt));
    EXPECT_EQ(r.header("Content-Type"), "audio/ogg");
    EXPECT_EQ(r.header("Content-Range"), "");
    EXPECT_EQ(r.header("Cache-Control"), "");
    ASSERT_TRUE(r.file);
    EXPECT_EQ(r.file->offset, 0);
    EXPECT_EQ(bodyBytes(r), content_);
}

TEST_F(FileSenderTest, TimeBeyondYear9999SendsNoDateAndIgnoresIfModifiedSince) {
    // One second past Fri, 31 Dec 9999 23:59:59, the last time that an HTTP date with its
    // four-digit year can express.
    setModified(path_, 253402300800);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // Reads back what was really stored: a file system with a smaller time range would leave
    // nothing to test here.
    if (info.st_mtim.tv_sec != 253402300800) GTEST_SKIP() << "this file system clamps far-future times";
    const Response r = send(get({{"If-Modified-Since", "Fri, 31 Dec 9999 23:59:59 GMT"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Last-Modified"), "");
    EXPECT_EQ(bodyBytes(r), content_);
}

// For a 206 the bytes are the slice of the file; for a 416 they are the refusal text.
struct SentRange {
    const char* range;
    int status;
    const char* contentRange;
    const char* bytes;
};

TEST_F(FileSenderTest, RangesGivePartialContentOrRefusal) {
    const std::vector<SentRange> table = {
        {"bytes=0-1", 206, "bytes 0-1/20", "01"},
        {"bytes=18-", 206, "bytes 18-19/20", "ij"},
        {"bytes=-3", 206, "bytes 17-19/20", "hij"},
        {"bytes=5-500", 206, "bytes 5-19/20", "56789abcdefghij"},
        {"bytes=20-", 416, "bytes */20", "Range Not Satisfiable"},
        {"bytes=9-2", 416, "bytes */20", "Range Not Satisfiable"},
        {"bytes=0-1,4-5", 416, "bytes */20", "Range Not Satisfiable"},
        {"pages=1", 416, "bytes */20", "Range Not Satisfiable"},
        {"bytes=\x01\xff", 416, "bytes */20", "Range Not Satisfiable"},
    };
    for (const auto& row : table) {
        const Response r = send(get({{"Range", row.range}}));
        EXPECT_EQ(r.status, row.status) << row.range;
        EXPECT_EQ(r.header("Content-Range"), row.contentRange) << row.range;
        EXPECT_EQ(r.header("Accept-Ranges"), "bytes") << row.range;
        EXPECT_EQ(bodyBytes(r), row.bytes) << row.range;
        // The refusal is a text answer and must not take over the audio type of the file it
        // concerns.
        if (row.status == 416) {
            EXPECT_FALSE(r.file) << row.range;
            EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << row.range;
        }
    }
}

TEST_F(FileSenderTest, RangeOnlyAppliesToGetAndHead) {
    // HEAD is answered with the same status as GET, while a POST with the same header gets the
    // whole file.
    EXPECT_EQ(send(get({{"Range", "bytes=0-1"}}, "HEAD")).status, 206);
    const Response post = send(get({{"Range", "bytes=0-1"}}, "POST"));
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(bodyBytes(post), content_);
}

TEST_F(FileSenderTest, IfRangeKeepsTheRangeOnlyForTheFileItNames) {
    struct Case {
        std::string validator;
        int status;
        std::string bytes;
    };
    // The date has to be equal, not merely recent enough: one second later than the file also
    // gives the whole content. Anything that is not a date, the empty value included, cannot match
    // and drops the range as well.
    const std::vector<Case> cases = {
        {formatHttpDate(kModifiedAt), 206, "23"},
        {formatHttpDate(kModifiedAt - 1), 200, content_},  // the audio was replaced since
        {formatHttpDate(kModifiedAt + 1), 200, content_},
        {"\"1700000000-20\"", 200, content_},  // no tag is ever sent, so none matches
        {"W/\"weak\"", 200, content_},
        {"not a date", 200, content_},
        {"", 200, content_},
    };
    for (const auto& c : cases) {
        const Response r = send(get({{"Range", "bytes=2-3"}, {"If-Range", c.validator}}));
        EXPECT_EQ(r.status, c.status) << c.validator;
        EXPECT_EQ(bodyBytes(r), c.bytes) << c.validator;
        // Content-Range must be there exactly when the answer is partial.
        EXPECT_EQ(r.header("Content-Range").empty(), c.status == 200) << c.validator;
    }
}

TEST_F(FileSenderTest, NotModifiedSinceAnswers304WithoutBody) {
    struct Case {
        std::string since;
        int status;
    };
    // A date equal to or later than the file's gives 304, an earlier one gives the file. A value
    // that cannot be read as a date is ignored.
    const std::vector<Case> cases = {
        {formatHttpDate(kModifiedAt), 304},
        {formatHttpDate(kModifiedAt + 3600), 304},
        {formatHttpDate(kModifiedAt - 1), 200},
        {"not a date", 200},
    };
    for (const auto& c : cases) {
        const Response r = send(get({{"If-Modified-Since", c.since}}));
        EXPECT_EQ(r.status, c.status) << c.since;
        if (c.status == 304) {
            EXPECT_FALSE(r.file);
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(r.header("Last-Modified"), formatHttpDate(kModifiedAt));
        }
    }
    // The condition comes before the range.
    EXPECT_EQ(send(get({{"If-Modified-Since", formatHttpDate(kModifiedAt)}, {"Range", "bytes=0-1"}})).status,
              304);
}

TEST_F(FileSenderTest, OptionsSetTypeAndCaching) {
    // The given type wins over the one the opus extension would give, audio/ogg.
    const Response r = send(get(), {.contentType = "image/webp", .cacheControl = "public, max-age=31536000"});
    EXPECT_EQ(r.header("Content-Type"), "image/webp");
    EXPECT_EQ(r.header("Cache-Control"), "public, max-age=31536000");
    // A 304 has no body but still carries the caching rule.
    const Response notModified = send(get({{"If-Modified-Since", formatHttpDate(kModifiedAt)}}),
                                      {.contentType = "", .cacheControl = "public"});
    EXPECT_EQ(notModified.header("Cache-Control"), "public");
}

TEST_F(FileSenderTest, UnknownExtensionIsSniffed) {
    const std::string ogg = dir_.file("noextension");
    // The length is given because the text holds a NUL; without it the string would end after
    // "OggS" and lack the bytes the signature needs.
    testsupport::writeFile(ogg, std::string("OggS\0\x02", 6) + "payload");
    // Sniffing gives application/ogg, unlike the audio/ogg of the extension table, which shows
    // that the content decided.
    EXPECT_EQ(sendFile(get(), ogg, {}, mime_).header("Content-Type"), "application/ogg");
    const std::string other = dir_.file("data.xyz");
    testsupport::writeFile(other, "plain bytes");
    EXPECT_EQ(sendFile(get(), other, {}, mime_).header("Content-Type"), "application/octet-stream");
}

TEST_F(FileSenderTest, EmptyFileHasNoSatisfiableRange) {
    const std::string empty = dir_.file("empty.opus");
    testsupport::writeFile(empty, "");
    const Response whole = sendFile(get(), empty, {}, mime_);
    EXPECT_EQ(whole.status, 200);
    ASSERT_TRUE(whole.file);
    EXPECT_EQ(whole.file->length, 0);
    // Even 0- starts past the end when there are no bytes, so it is refused, while the plain
    // request above succeeds with length 0.
    const Response ranged = sendFile(get({{"Range", "bytes=0-"}}), empty, {}, mime_);
    EXPECT_EQ(ranged.status, 416);
    EXPECT_EQ(ranged.header("Content-Range"), "bytes */0");
}

TEST_F(FileSenderTest, MissingFileAnswers404WithoutItsPath) {
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it is taken off again before the checks, where a
    // failed ASSERT could leave the test early.
    log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    const std::string missing = dir_.file("gone/Song.opus");
    const Response r = sendFile(get(), missing, {}, mime_);
    // A directory can't be sent as a file and gets the same answer as a missing one.
    const Response directory = sendFile(get(), dir_.path().string(), {}, mime_);
    log::setSink(nullptr);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "file not found");
    EXPECT_FALSE(r.file);
    EXPECT_EQ(directory.status, 404);
    EXPECT_EQ(directory.body, "file not found");
    // One line is logged for each of the two refusals. The path belongs in the log, while the
    // client sees only the fixed text.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(missing), std::string::npos);
}

}  // namespace
}  // namespace auralcrate::http
