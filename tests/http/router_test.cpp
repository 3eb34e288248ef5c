/*
 * Checks how Router finds what answers a request. A test registers routes and middlewares,
 * dispatches a request built by hand, and looks at the response or at the names the middlewares
 * left in a list. Registration order matters throughout: the first matching route answers, and a
 * middleware covers only what was registered after it. The later tests cover thrown errors,
 * groups, body limits, and whether a request may wait, which the router tells without dispatching
 * it.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace auralcrate::http {
namespace {

// The path is copied undecoded into both fields, so an escape such as %2F reaches the router as
// written. The result has to be kept in a variable, because handlers take the request by
// reference.
Request makeRequest(std::string method, std::string path) {
    Request request;
    request.method = std::move(method);
    request.rawPath = path;
    request.path = path;
    return request;
}

Handler answer(std::string text) {
    return [text](Request&) { return Response::text(200, text); };
}

// Records which middlewares a request passed, in order.
Middleware mark(std::vector<std::string>& seen, std::string name) {
    // The list is captured by reference and has to outlive the router's use of it, while the name
    // is copied. Returning next() unchanged keeps the middleware invisible in the response.
    return [&seen, name](Request&, const Next& next) {
        seen.push_back(name);
        return next();
    };
}

struct RouteCase {
    std::string method;
    std::string path;
    int status;
    std::string body;
};

class RoutingRules : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RoutingRules, AnswersAsTheRulesSay) {
    Router router;
    router.get("/api/info", answer("info"));
    // Has to come before the route with :id, which matches the same path and would answer
    // "id=liked".
    router.post("/api/playlists/liked/songs", answer("liked"));
    router.post("/api/playlists/:id/songs",
                [](Request& r) { return Response::text(200, "id=" + r.param("id")); });
    router.get("/api/albums/:album",
               [](Request& r) { return Response::text(200, "album=" + r.param("album")); });
    router.del("/api/playlists/:id/songs/:songId",
               [](Request& r) { return Response::text(200, r.param("id") + "/" + r.param("songId")); });
    router.get("/", answer("root"));

    const RouteCase& c = GetParam();
    Request request = makeRequest(c.method, c.path);
    Response response = router.dispatch(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
}

// A 404 repeats the path as sent, trailing slashes included, but with angle brackets, ampersand
// and quotes escaped for HTML. "/api/albums//" finds no route because trailing slashes are ignored
// and nothing is left for :album.
INSTANTIATE_TEST_SUITE_P(
    Table, RoutingRules,
    ::testing::Values(RouteCase{"GET", "/api/info", 200, "info"},     //
                      RouteCase{"GET", "/API/Info", 200, "info"},     // case-insensitive
                      RouteCase{"GET", "/api/info/", 200, "info"},    // trailing slash
                      RouteCase{"GET", "/api/info///", 200, "info"},  // all trailing slashes
                      RouteCase{"HEAD", "/api/info", 200, "info"},    // GET answers HEAD
                      RouteCase{"POST", "/api/info", 404, "Cannot POST /api/info"},
                      RouteCase{"GET", "/api/infox", 404, "Cannot GET /api/infox"},
                      RouteCase{"POST", "/api/playlists/liked/songs", 200, "liked"},  // first match wins
                      RouteCase{"POST", "/api/playlists/AbC/songs", 200, "id=AbC"},   // param keeps case
                      RouteCase{"GET", "/api/albums/Some%2FAlbum", 200, "album=Some%2FAlbum"},
                      RouteCase{"GET", "/api/albums/a/b", 404, "Cannot GET /api/albums/a/b"},  // one segment
                      RouteCase{"GET", "/api/albums//", 404, "Cannot GET /api/albums//"},
                      RouteCase{"DELETE", "/api/playlists/P1/songs/S2/", 200, "P1/S2"},
                      RouteCase{"GET", "/", 200, "root"}, RouteCase{"GET", "///", 200, "root"},
                      RouteCase{"GET", "/<b>&\"x'", 404, "Cannot GET /&lt;b&gt;&amp;&#34;x&#39;"}));

TEST(Router, NotFoundIsPlainTextAndCarriesTheError) {
    Router router;
    Request request = makeRequest("PATCH", "/nothing/");
    Response response = router.dispatch(request);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "Cannot PATCH /nothing/");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    // The error travels beside the body so that a middleware can read it, as the request logger
    // does for its last field.
    EXPECT_EQ(response.error, "Cannot PATCH /nothing/");
}

// A path and the names of the middlewares it has to pass, in the order they were registered.
struct PrefixCase {
    std::string path;
    std::vector<std::string> seen;
};

class MiddlewarePrefixes : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(MiddlewarePrefixes, ApplyByPlainTextPrefixWithoutRegardToCase) {
    std::vector<std::string> seen;
    Router router;
    router.use("", mark(seen, "all"));
    // The trailing slash is dropped on registration, so "/api" itself is covered. The comparison
    // is by text and not by segment, so "/apix" is covered as well.
    router.use("/api/", mark(seen, "api"));  // registered with a trailing slash
    router.use("/API/Admin", mark(seen, "admin"));
    // None of the cases asks for this path, so they end in a 404, and the middlewares have to run
    // all the same.
    router.add("GET", "/api/admin/stats", answer("stats"));

    Request request = makeRequest("GET", GetParam().path);
    router.dispatch(request);
    EXPECT_EQ(seen, GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(Table, MiddlewarePrefixes,
                         ::testing::Values(PrefixCase{"/", {"all"}},  //
                                           PrefixCase{"/ap", {"all"}}, PrefixCase{"/api", {"all", "api"}},
                                           PrefixCase{"/api/", {"all", "api"}},
                                           PrefixCase{"/apix", {"all", "api"}},
                                           PrefixCase{"/Api/songs", {"all", "api"}},
                                           PrefixCase{"/api/ADMIN/", {"all", "api", "admin"}},
                                           PrefixCase{"/api/administrator", {"all", "api", "admin"}}));

TEST(Router, RoutesRegisteredBeforeAMiddlewareAnswerWithoutIt) {
    std::vector<std::string> seen;
    Router router;
    router.get("/api/info", answer("public"));
    // Answers without calling next, so nothing registered after it is reached under "/api".
    router.use("/api", [&seen](Request&, const Next&) {
        seen.push_back("guard");
        return Response::jsonError(401, "unauthorized");
    });
    router.get("/api/songs", answer("songs"));

    Request info = makeRequest("GET", "/api/info");
    EXPECT_EQ(router.dispatch(info).body, "public");
    EXPECT_TRUE(seen.empty());

    Request songs = makeRequest("GET", "/api/songs");
    EXPECT_EQ(router.dispatch(songs).status, 401);
    Request unknown = makeRequest("GET", "/api/nothing");
    EXPECT_EQ(router.dispatch(unknown).status, 401);  // the guard answers before the 404
    // Only the songs and the unknown path met the guard. A third entry would mean that the public
    // route had passed it too.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Router, MiddlewareSeesTheInnerResponseAndCanChangeIt) {
    Router router;
    router.use("", [](Request&, const Next& next) {
        Response response = next();
        // Runs after next() has returned, so the status is already final here, even when it is the
        // router's own 404.
        response.setHeader("X-Seen", std::to_string(response.status));
        return response;
    });
    Request request = makeRequest("GET", "/missing");
    Response response = router.dispatch(request);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.header("x-seen"), "404");
}

TEST(Router, ThrownErrorsAnswer500WithTheirTextInsideTheChain) {
    Router router;
    router.use("", [](Request&, const Next& next) {
        // The error thrown further in has already become a 500 response when next() returns. If it
        // came through as an exception, the next line would be skipped and X-Outer would be
        // missing.
        Response response = next();
        response.setHeader("X-Outer", "ran");
        return response;
    });
    router.get("/boom", [](Request&) -> Response { throw HandlerError("disk on fire"); });
    // Here the middleware itself throws, with no route behind it, and is answered in the same way
    // as a handler that throws.
    router.use("/mw",
               [](Request&, const Next&) -> Response { throw std::runtime_error("middleware failed"); });

    Request boom = makeRequest("GET", "/boom");
    Response response = router.dispatch(boom);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "disk on fire");
    EXPECT_EQ(response.error, "disk on fire");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.header("X-Outer"), "ran");  // outer middlewares still see it

    Request mw = makeRequest("GET", "/mw/x");
    Response failed = router.dispatch(mw);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "middleware failed");
}

TEST(Router, GroupsJoinPrefixes) {
    std::vector<std::string> seen;
    Router router;
    Group api(router, "/api");
    Group admin = api.group("/admin");
    // Registered before the route so that it covers it. The prefixes join to "/api" + "/admin",
    // and the route below answers at "/api/admin/settings".
    admin.use(mark(seen, "admin"));
    admin.put("/settings", kServerBodyLimit, answer("put"));
    api.get("/info", kServerBodyLimit, answer("info"));

    Request put = makeRequest("PUT", "/api/admin/settings");
    EXPECT_EQ(router.dispatch(put).body, "put");
    // Checked before the second request, so the single entry comes from the PUT alone.
    EXPECT_EQ(seen, std::vector<std::string>{"admin"});
    Request info = makeRequest("GET", "/api/info");
    EXPECT_EQ(router.dispatch(info).body, "info");
}

TEST(Router, TheAnsweringRouteSetsTheLimitOfTheBody) {
    Router router;
    auto echo = [](Request& request) { return Response::text(200, std::string(request.body)); };
    // The limit is inclusive: four bytes "abcd" are echoed, while the five of "abcde" give 413.
    router.post("/small", BodyLimit{4}, echo);
    // Registered without a limit, which the body of 100'000 bytes and the check for kNoLimit below
    // rely on.
    router.post("/open", echo);
    struct Case {
        const char* path;
        std::string body;
        int status;
    };
    for (const Case& c : {Case{"/small", "abcd", 200}, Case{"/small", "abcde", 413},
                          Case{"/open", std::string(100'000, 'x'), 200}}) {
        Request request = makeRequest("POST", c.path);
        request.body = c.body;
        Response response = router.dispatch(request);
        EXPECT_EQ(response.status, c.status) << c.path << " " << c.body.size();
        EXPECT_EQ(response.body, c.status == 200 ? c.body : "Request Entity Too Large");
    }
    // Sent without a body: dispatch sets the limit of the matched route on the request itself,
    // where it can be read afterwards.
    Request stated = makeRequest("POST", "/small");
    router.dispatch(stated);
    EXPECT_EQ(stated.body.limit(), 4u);
    Request open = makeRequest("POST", "/open");
    router.dispatch(open);
    EXPECT_EQ(open.body.limit(), RequestBody::kNoLimit);
}

TEST(Router, ExplicitHeadRouteRegisteredFirstWins) {
    Router router;
    // A GET route answers HEAD too, so the order decides: registered second, this route would
    // never be reached. It does not answer GET in return.
    router.add("HEAD", "/x", answer("head"));
    router.get("/x", answer("get"));
    Request head = makeRequest("HEAD", "/x");
    EXPECT_EQ(router.dispatch(head).body, "head");
    Request get = makeRequest("GET", "/x");
    EXPECT_EQ(router.dispatch(get).body, "get");
}

// A request and whether anything on its way, middleware or route, may wait.
struct WaitCase {
    std::string method;
    std::string path;
    bool mayWait;
};

class WaitingChains : public ::testing::TestWithParam<WaitCase> {};

// Whether a request may wait follows the route that answers it and every
// middleware on the way, matched by the same rules as dispatch.
TEST_P(WaitingChains, FollowTheRouteAndTheMiddlewaresOnTheWay) {
    Router router;
    // Covers every path, so it has to be marked as not waiting: a plain middleware here would turn
    // all the expected false results into true.
    router.use("", NonWaitingMiddleware{[](Request&, const Next& next) { return next(); }});
    router.get("/api/info", answer("info"), Waits::Never);
    router.get("/api/albums/:id", answer("album"), Waits::Never);
    // Without Waits::Never a route counts as one that may wait. The method takes part in the
    // match, so GET on the same path stays false.
    router.add("POST", "/api/info", answer("posted"));
    // The routes above answer before this middleware is reached and keep their false. "/api/never"
    // comes after it and gives true although its own handler never waits.
    router.use("/api", [](Request&, const Next& next) { return next(); });  // may wait
    router.get("/api/never", answer("never"), Waits::Never);
    router.get("/files/:name", answer("file"), Waits::Never);
    router.get("/files/:name/raw", answer("raw"));

    const WaitCase& c = GetParam();
    Request request = makeRequest(c.method, c.path);
    // Only asks and does not dispatch, so no handler or middleware runs.
    EXPECT_EQ(router.mayWait(request), c.mayWait);
}

// "/files/a/raw" is true because :name takes a single segment: the first files route does not
// match, and the second one may wait. "/api/albums/" loses its trailing slash and has no id left,
// so the search goes on to the middleware on "/api". DELETE on "/files/a" matches no route and
// passes only the middleware that does not wait.
INSTANTIATE_TEST_SUITE_P(
    Table, WaitingChains,
    ::testing::Values(WaitCase{"GET", "/api/info", false}, WaitCase{"HEAD", "/API/Info//", false},
                      WaitCase{"POST", "/api/info", true},          // another route, which may wait
                      WaitCase{"GET", "/api/albums/A1", false},     // a parameter
                      WaitCase{"GET", "/api/albums/", true},        // no id: the middleware on /api
                      WaitCase{"GET", "/api/never", true},          // behind a middleware that may wait
                      WaitCase{"GET", "/apix", true},               // "/api" covers it as a prefix
                      WaitCase{"GET", "/files/a", false},           //
                      WaitCase{"GET", "/files/a/raw", true},        //
                      WaitCase{"GET", "/files/a/raw/more", false},  // no route: the 404 never waits
                      WaitCase{"DELETE", "/files/a", false}));      // the same

}  // namespace
}  // namespace auralcrate::http
