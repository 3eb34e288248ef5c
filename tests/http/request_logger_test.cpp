/*
 * Checks the text of the request log: how a duration is written, and the line that a request
 * leaves behind. The fixture puts the logger's middleware in front of two routes and collects its
 * lines in a vector. Two time sources are moved by hand: the wall clock gives the time of day at
 * the start of a line, and the monotonic value, which the song handler advances while it runs,
 * gives the duration.
 */
#include "http/request_logger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace auralcrate::http {
namespace {

struct DurationCase {
    std::int64_t nanos;
    std::string text;
};

class DurationText : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationText, WritesGoDurations) {
    EXPECT_EQ(durationText(GetParam().nanos), GetParam().text);
}

// Below a second the largest fitting unit is used and trailing zeros of the fraction are dropped,
// so 1'234'000 gives 1.234ms. From a minute on, whole minutes and hours are split off: 3723
// seconds are 3600 + 120 + 3, written 1h2m3s.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationText,
    ::testing::Values(DurationCase{0, "0s"}, DurationCase{850, "850ns"}, DurationCase{1'000, "1µs"},
                      DurationCase{1'500, "1.5µs"}, DurationCase{15'000, "15µs"},
                      DurationCase{1'234'000, "1.234ms"}, DurationCase{1'234'567, "1.234567ms"},
                      DurationCase{999'999'999, "999.999999ms"}, DurationCase{1'000'000'000, "1s"},
                      DurationCase{1'500'000'000, "1.5s"}, DurationCase{61'500'000'000, "1m1.5s"},
                      DurationCase{3'723'000'000'000, "1h2m3s"}, DurationCase{-1'500, "-1.5µs"}));

// A wall clock and a monotonic clock that the test moves.
class FakeClock final : public Clock {
public:
    std::int64_t nowSeconds() const override { return nanos / 1'000'000'000; }
    std::int64_t nowNanos() const override { return nanos; }
    // Starting 0.9 s into a second lets a step of 200 ms cross into the next one, which the
    // refresh test needs to tell kept text from new text.
    std::int64_t nanos = 1'700'000'000'000'000'000 + 900'000'000;  // x.9 s
};

// Builds the expected time in the local zone of the machine, so the tests hold wherever they run.
std::string localClock(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

class RequestLoggerTest : public ::testing::Test {
protected:
    RequestLoggerTest()
        : logger([this](std::string_view line) { lines.emplace_back(line); }, clock,
                 [this] { return monotonic; }) {
        router.use("", logger.middleware());
        router.get("/api/songs/:id", [this](Request&) {
            // Time passes only inside this handler, so the logged duration is exactly
            // handlerNanos. The other route and the 404 leave it at 0s.
            monotonic += handlerNanos;
            return Response::text(200, "ok");
        });
        router.get("/boom", [](Request&) -> Response { throw std::runtime_error("db is gone"); });
    }

    void send(const std::string& method, const std::string& target) {
        Request request;
        request.method = method;
        request.target = target;
        // Without a '?' find returns npos and substr keeps the whole target.
        request.rawPath = request.path = target.substr(0, target.find('?'));
        request.clientAddress = "203.0.113.5";
        router.dispatch(request);
    }

    // The logger is built from the clock and its callbacks use monotonic and lines, so these are
    // declared before it.
    FakeClock clock;
    std::int64_t monotonic = 0;
    std::int64_t handlerNanos = 1'234'567;
    std::vector<std::string> lines;
    RequestLogger logger;
    Router router;
};

TEST_F(RequestLoggerTest, WritesOneLinePerRequestInTheFixedFormat) {
    send("GET", "/api/songs/Ab1?limit=5");
    handlerNanos = 15'000;
    send("HEAD", "/api/songs/x");
    send("GET", "/boom");
    send("POST", "/nothing");
    std::string time = localClock(clock.nowSeconds());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], time + " | 200 |    1.234567ms | 203.0.113.5 | GET | /api/songs/Ab1 | -\n");
    // The duration is right-aligned to 13 characters, not bytes: "µ" takes two bytes but counts
    // once.
    EXPECT_EQ(lines[1], time + " | 200 |          15µs | 203.0.113.5 | HEAD | /api/songs/x | -\n");
    // The last field holds the text of the thrown error, or "-" when the response carries none.
    EXPECT_EQ(lines[2], time + " | 500 |            0s | 203.0.113.5 | GET | /boom | db is gone\n");
    EXPECT_EQ(lines[3],
              time + " | 404 |            0s | 203.0.113.5 | POST | /nothing | Cannot POST /nothing\n");
}

TEST_F(RequestLoggerTest, RefreshesTheClockTextEvery500Milliseconds) {
    const std::int64_t start = clock.nowSeconds();
    send("GET", "/boom");
    clock.nanos += 200'000'000;  // past the next second, but the text is 200 ms old
    send("GET", "/boom");
    // The clock now stands at x.9 + 0.5 s, in the second after the start, so the refreshed text is
    // one second later.
    clock.nanos += 300'000'000;  // now 500 ms old: refreshed
    send("GET", "/boom");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 8), localClock(start));
    EXPECT_EQ(lines[1].substr(0, 8), localClock(start));
    EXPECT_EQ(lines[2].substr(0, 8), localClock(start + 1));
}

}  // namespace
}  // namespace auralcrate::http
