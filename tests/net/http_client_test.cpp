/*
 * Runs HttpClient against a FakeHttpServer in the same process and checks what reaches the server
 * as well as what comes back. The helpers get and fetch build a plain request, send it through a
 * CappedBodySink and copy the result out as one Fetched value. A failed transfer shows up as
 * outcome.failure, whose timeout flag tells running out of time from other errors, while an HTTP
 * status is read from outcome.head. The last test covers the parsing of Retry-After and needs no
 * server.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "net/url.h"
#include "testsupport/fake_http_server.h"

namespace auralcrate::net {
namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeResponse;
using namespace std::chrono_literals;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the tests
    // pass string literals. The old value is copied before setenv runs, because setenv may
    // invalidate what getenv returned.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // An empty optional means the variable was not set, so it is removed again; a variable that
    // was set to an empty string gets that empty string back.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Holds copies of the body and the overflow flag, because the sink they come from ends with the
// call to fetch.
struct Fetched {
    HttpOutcome outcome;
    std::string body;
    bool overflowed = false;
};

// The default cap is 1 << 20, or 1,048,576 bytes, far above the bodies of the tests that do not
// pass a cap of their own.
Fetched fetch(const HttpClient& client, HttpRequest request, std::size_t cap = 1 << 20) {
    CappedBodySink sink(cap);
    Fetched fetched;
    fetched.outcome = client.send(request, sink);
    fetched.body = sink.body();
    fetched.overflowed = sink.overflowed();
    return fetched;
}

HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

TEST(HttpClient, SendsHeadersAndReadsStatusHeadersAndBody) {
    FakeHttpServer server;
    auto answer = FakeResponse::json(201, R"({"ok":true})");
    // The spaces around the value must be gone when the header is read back below.
    answer.headers.emplace_back("X-Extra", "  spaced value  ");
    server.answer("/hello", answer);

    HttpClient client(5s);
    HttpRequest request = get(server.baseUrl() + "/hello?a=1");
    request.headers = {{"User-Agent", "AuralCrate/test"}, {"Accept", "application/json"}};
    Fetched fetched = fetch(client, request);

    ASSERT_TRUE(fetched.outcome.ok()) << fetched.outcome.failure->error.message;
    EXPECT_EQ(fetched.outcome.head.status, 201);
    // The lookups use another case than the names were sent in, since header names are compared
    // without regard to case.
    EXPECT_EQ(fetched.outcome.head.header("content-type"), "application/json");
    EXPECT_EQ(fetched.outcome.head.header("X-EXTRA"), "spaced value");
    // {"ok":true} is 11 bytes long.
    EXPECT_EQ(fetched.outcome.head.contentLength, 11);
    EXPECT_EQ(fetched.body, R"({"ok":true})");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The query is part of the target the server sees, though the answer was registered for the
    // path alone.
    EXPECT_EQ(seen[0].target, "/hello?a=1");
    EXPECT_EQ(seen[0].header("User-Agent"), "AuralCrate/test");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST(HttpClient, PostsAFormBody) {
    FakeHttpServer server;
    server.answer("/api/token", FakeResponse::json(200, "{}"));
    HttpRequest request = get(server.baseUrl() + "/api/token");
    request.method = "POST";
    request.body = formEncode({{"grant_type", "client_credentials"}});
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    Fetched fetched = fetch(HttpClient(5s), request);

    ASSERT_TRUE(fetched.outcome.ok());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "grant_type=client_credentials");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalResponse) {
    FakeHttpServer server;
    server.answer("/old", FakeResponse::redirect(302, "/middle"));
    // The first redirect gives a path, which is resolved against the current address; this one
    // gives a full address.
    server.answer("/middle", FakeResponse::redirect(301, server.baseUrl() + "/new"));
    server.answer("/new", FakeResponse::text(200, "arrived"));
    Fetched fetched = fetch(HttpClient(5s), get(server.baseUrl() + "/old"));

    ASSERT_TRUE(fetched.outcome.ok());
    EXPECT_EQ(fetched.outcome.head.status, 200);
    // Headers of the redirect responses must not remain in the head of the final one.
    EXPECT_EQ(fetched.outcome.head.header("Location"), "");
    EXPECT_EQ(fetched.body, "arrived");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClient, RefusesRedirectsAwayFromTheWeb) {
    FakeHttpServer server;
    server.answer("/old", FakeResponse::redirect(302, "file:///etc/passwd"));
    Fetched fetched = fetch(HttpClient(5s), get(server.baseUrl() + "/old"));
    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_EQ(fetched.body, "");
}

TEST(HttpClient, RefusesAddressesThatAreNotHttp) {
    Fetched fetched = fetch(HttpClient(5s), get("file:///etc/hostname"));
    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_EQ(fetched.body, "");
}

TEST(HttpClient, ClientTimeOutCoversASlowBody) {
    FakeHttpServer server;
    auto slow = FakeResponse::text(200, "0123456789");
    // Ten chunks of one byte, 100 ms apart, need about a second. The client allows 250 ms, so the
    // time limit has to cover the body and not just the wait for the headers.
    slow.chunkSize = 1;
    slow.chunkDelay = 100ms;
    server.answer("/slow", slow);
    Fetched fetched = fetch(HttpClient(250ms), get(server.baseUrl() + "/slow"));

    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_TRUE(fetched.outcome.failure->timeout);
    EXPECT_NE(fetched.outcome.failure->error.message.find("/slow"), std::string::npos);
    EXPECT_LT(fetched.body.size(), 10u);
}

TEST(HttpClient, AShorterBudgetWinsOverTheClientTimeOut) {
    FakeHttpServer server;
    auto late = FakeResponse::text(200, "late");
    late.delay = 2s;
    server.answer("/late", late);
    // Three times compete: the answer comes after 2 s, the client would wait 30 s and the budget
    // ends after 200 ms. The request holds a pointer to the budget, so the budget must live until
    // send returns.
    auto budget = TimeBudget::lasting(200ms);
    HttpRequest request = get(server.baseUrl() + "/late");
    request.budget = &budget;
    Fetched fetched = fetch(HttpClient(30s), request);

    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_TRUE(fetched.outcome.failure->timeout);
    // The message is the budget's own, which tells the caller which of the two limits was reached.
    EXPECT_EQ(fetched.outcome.failure->error.message, TimeBudget::exceededError().message);
}

TEST(HttpClient, AnEndedBudgetSendsNothing) {
    FakeHttpServer server;
    auto budget = TimeBudget::lasting(0ms);
    HttpRequest request = get(server.baseUrl() + "/x");
    request.budget = &budget;
    Fetched fetched = fetch(HttpClient(5s), request);

    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_TRUE(fetched.outcome.failure->timeout);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, CappedSinkStopsOneByteOverTheLimit) {
    FakeHttpServer server;
    server.answer("/big", FakeResponse::text(200, std::string(100000, 'x')));
    server.answer("/fits", FakeResponse::text(200, std::string(100, 'x')));

    Fetched big = fetch(HttpClient(5s), get(server.baseUrl() + "/big"), 1000);
    ASSERT_TRUE(big.outcome.ok());
    EXPECT_TRUE(big.overflowed);
    // The sink keeps one byte more than the cap, 1001 for a cap of 1000, and that extra byte marks
    // the overflow. Stopping there is no transport failure, so the outcome is still ok and callers
    // have to look at overflowed as well.
    EXPECT_EQ(big.body.size(), 1001u);

    // A body of exactly the cap, 100 bytes of 100, does not overflow.
    Fetched fits = fetch(HttpClient(5s), get(server.baseUrl() + "/fits"), 100);
    ASSERT_TRUE(fits.outcome.ok());
    EXPECT_FALSE(fits.overflowed);
    EXPECT_EQ(fits.body.size(), 100u);
}

TEST(HttpClient, AConnectionThatCannotBeMadeIsATransportError) {
    int port = 0;
    {
        // The server exists just long enough to obtain a port number; once it is gone, nothing
        // listens there and the connection fails.
        FakeHttpServer closed;
        port = closed.port();
    }
    Fetched fetched = fetch(HttpClient(5s), get("http://127.0.0.1:" + std::to_string(port) + "/x"));
    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_FALSE(fetched.outcome.failure->timeout);
    EXPECT_NE(fetched.outcome.failure->error.message.find("127.0.0.1"), std::string::npos);
}

TEST(HttpClient, RefusesHeaderValuesWithLineBreaks) {
    FakeHttpServer server;
    HttpRequest request = get(server.baseUrl() + "/x");
    // A line break would end this header and begin another one, so the request is refused before
    // it reaches the server.
    request.headers = {{"User-Agent", "ok\r\nX-Injected: yes"}};
    Fetched fetched = fetch(HttpClient(5s), request);
    ASSERT_FALSE(fetched.outcome.ok());
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, LowerCaseHttpProxyIsUsedAndUpperCaseIsIgnored) {
    FakeHttpServer proxy;
    FakeHttpServer target;
    std::string url = target.baseUrl() + "/hello";
    // A client sends a proxy the full address as the request target, so the proxy's answer is
    // registered under the whole URL and the target's under the path.
    proxy.answer(url, FakeResponse::text(200, "via proxy"));
    target.answer("/hello", FakeResponse::text(200, "direct"));
    // With both exclusion lists empty, a setting of the machine that runs the tests cannot make
    // the loopback address bypass the proxy.
    ScopedEnv noNoProxy("NO_PROXY", "");
    ScopedEnv noLowerNoProxy("no_proxy", "");
    {
        ScopedEnv lower("http_proxy", proxy.baseUrl());
        EXPECT_EQ(fetch(HttpClient(5s), get(url)).body, "via proxy");
    }
    {
        ScopedEnv lower("http_proxy", "");
        ScopedEnv upper("HTTP_PROXY", proxy.baseUrl());
        EXPECT_EQ(fetch(HttpClient(5s), get(url)).body, "direct");
    }
}

TEST(RetryAfter, ReadsWholePositiveSeconds) {
    struct Case {
        const char* value;
        std::int64_t seconds;
    };
    // Zero stands for no usable delay: a negative number, a fraction, a date and an empty value
    // give the same 0 as a missing header. Spaces around the number are accepted.
    for (const Case& c : {Case{"7", 7}, Case{" 12 ", 12}, Case{"0", 0}, Case{"-3", 0}, Case{"1.5", 0},
                          Case{"Wed, 21 Oct 2015 07:28:00 GMT", 0}, Case{"", 0}}) {
        ResponseHead head;
        head.headers = {{"Retry-After", c.value}};
        EXPECT_EQ(retryAfterSeconds(head), c.seconds) << c.value;
    }
    EXPECT_EQ(retryAfterSeconds(ResponseHead{}), 0);
}

}  // namespace
}  // namespace auralcrate::net
