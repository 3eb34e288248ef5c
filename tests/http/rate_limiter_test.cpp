/*
 * Checks a limit of 600 requests per client address in a window of 60 seconds, by sending requests
 * through a Router that has the limiter as its middleware. The fixture's clock moves only by hand,
 * so a window ends without real waiting, and a counter in the route's handler shows how many
 * requests got past the limiter. A probe reads the limiter's shards to count the windows it keeps.
 * The last test builds its own limiter and sends from several threads while the clock stands
 * still, so its requests share one window per address.
 */
#include "http/rate_limiter.h"
#include "testsupport/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace auralcrate::http {

struct RateLimiterProbe {
    // Addresses whose window is kept (ended windows are dropped as time passes).
    static std::size_t trackedAddresses(const RateLimiter& limiter) {
        std::size_t total = 0;
        for (const auto& shard : limiter.shards_) {
            // Shards are locked one after another, not together, so the total is exact only while
            // no other thread sends requests. The threaded test therefore counts after its joins.
            std::lock_guard lock(shard.mutex);
            total += shard.windows.size();
        }
        return total;
    }
};

namespace {

class RateLimiterTest : public ::testing::Test {
protected:
    RateLimiterTest() : limiter(clock) {
        // The empty prefix covers every path, so requests that match no route are counted too.
        router.use("", limiter.middleware());
        router.get("/x", [this](Request&) {
            ++reached;
            return Response::text(200, "ok");
        });
    }

    Response send(const std::string& address, const std::string& path = "/x") {
        Request request;
        request.method = "GET";
        request.rawPath = request.path = path;
        request.clientAddress = address;
        return router.dispatch(request);
    }

    // Members are built in this order, and the limiter needs the clock in its constructor. The
    // router comes after the limiter and so is destroyed first, together with the middleware it
    // holds.
    testsupport::ManualClock clock;
    RateLimiter limiter;
    Router router;
    int reached = 0;
};

TEST_F(RateLimiterTest, The600thPassesWithNothingLeftAndThe601stIsRefused) {
    // Sends 599 requests, so that the one after the loop is the 600th.
    for (int i = 1; i < 600; ++i) ASSERT_EQ(send("a").status, 200) << i;
    Response last = send("a");
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.header("X-RateLimit-Limit"), "600");
    EXPECT_EQ(last.header("X-RateLimit-Remaining"), "0");
    EXPECT_EQ(last.header("X-RateLimit-Reset"), "60");

    // The window opened at 0 and lasts 60 seconds, so a refusal at 20 has to name the remaining
    // 40.
    clock.advanceSeconds(20);
    Response refused = send("a");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "Too Many Requests");
    EXPECT_EQ(refused.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(refused.header("Retry-After"), "40");
    EXPECT_EQ(refused.header("X-RateLimit-Remaining"), "");
    EXPECT_EQ(reached, 600);  // the refused request ran nothing else

    EXPECT_EQ(send("b").status, 200);  // another address has its own window
}

TEST_F(RateLimiterTest, TheWindowIsFixedFromTheFirstRequest) {
    EXPECT_EQ(send("a").header("X-RateLimit-Reset"), "60");
    clock.advanceSeconds(59);
    Response late = send("a");
    EXPECT_EQ(late.header("X-RateLimit-Reset"), "1");
    EXPECT_EQ(late.header("X-RateLimit-Remaining"), "598");
    // Two requests are used up, so these 598 bring the count to 600 and the next one is refused,
    // one second before the window ends.
    for (int i = 0; i < 598; ++i) send("a");
    EXPECT_EQ(send("a").header("Retry-After"), "1");
    clock.advanceSeconds(1);  // at the window end a new window begins
    Response fresh = send("a");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.header("X-RateLimit-Remaining"), "599");
    EXPECT_EQ(fresh.header("X-RateLimit-Reset"), "60");
}

TEST_F(RateLimiterTest, CountsRequestsThatFindNoRoute) {
    Response missing = send("a", "/nothing");
    EXPECT_EQ(missing.status, 404);
    // The 404 took one of the 600, and the router's own answer still carries the limiter's header.
    EXPECT_EQ(missing.header("X-RateLimit-Remaining"), "599");
    EXPECT_EQ(send("a").header("X-RateLimit-Remaining"), "598");
}

TEST_F(RateLimiterTest, DropsEndedWindows) {
    // These 100 windows open at 0 and end at 60, while the one of "late" opens at 30 and ends at
    // 90. At 61 the request from "new" finds the 100 ended, which leaves two.
    for (int i = 0; i < 100; ++i) send("10.0.0." + std::to_string(i));
    EXPECT_EQ(RateLimiterProbe::trackedAddresses(limiter), 100u);
    clock.advanceSeconds(30);
    send("late");
    EXPECT_EQ(RateLimiterProbe::trackedAddresses(limiter), 101u);  // nothing has ended yet
    clock.advanceSeconds(31);
    send("new");
    EXPECT_EQ(RateLimiterProbe::trackedAddresses(limiter),
              2u);  // "late" and "new" are still in their windows
    // The address starts over: with its earlier request still counted, 598 would be left.
    EXPECT_EQ(send("10.0.0.1").header("X-RateLimit-Remaining"), "599");
}

TEST(RateLimiterThreads, ClientsRequestingAtOnceAreEachCountedExactly) {
    testsupport::ManualClock clock;
    RateLimiter limiter(clock);
    Router router;
    router.use("", limiter.middleware());
    // Handlers run on eight threads at once here, so the counter is atomic, unlike the plain int
    // of the fixture.
    std::atomic<int> reached{0};
    router.get("/x", [&](Request&) {
        reached.fetch_add(1);
        return Response::text(200, "ok");
    });
    constexpr int kThreads = 8;
    constexpr int kAddresses = 32;
    constexpr int kRounds = 100;  // 800 requests per address, 600 of them pass
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                for (int a = 0; a < kAddresses; ++a) {
                    Request request;
                    request.method = "GET";
                    request.rawPath = request.path = "/x";
                    request.clientAddress = "10.1.0." + std::to_string(a);
                    if (router.dispatch(request).status == 429) refused.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads send 100 rounds, so an address gets 800 requests: 600 pass and 200 are
    // refused. Over 32 addresses that makes 19200 and 6400, and a single lost or doubled count
    // would show in these sums.
    EXPECT_EQ(reached.load(), kAddresses * 600);
    EXPECT_EQ(refused.load(), kAddresses * (kThreads * kRounds - 600));
    EXPECT_EQ(RateLimiterProbe::trackedAddresses(limiter), static_cast<std::size_t>(kAddresses));
}

}  // namespace
}  // namespace auralcrate::http
