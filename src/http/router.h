// Routes and prefix middlewares, matched in registration order; the first
// matching route answers. Paths match without regard to letter case and without
// trailing slashes (routes and middleware prefixes alike); a middleware prefix
// is a plain text prefix ("/api" covers "/apix"). ":name" matches one segment
// and keeps the case sent. Every GET route also answers HEAD.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace auralcrate::http {

using Handler = std::function<Response(Request&)>;
using Next = std::function<Response()>;
using Middleware = std::function<Response(Request&, const Next&)>;

// Whether a handler or middleware may wait while it runs: on the database, on
// a request body, on a lock held for long, on a file or the network. A request
// whose route and every middleware before it never wait, and that carries no
// body, is run on the thread that read it, which saves two thread hand-offs;
// anything else runs on a handler thread, so a wait never holds up the
// threads that drive the sockets.
enum class Waits { Maybe, Never };

// A middleware that never waits (see Waits), as the request logger and the
// rate limiter hand theirs out.
struct NonWaitingMiddleware {
    Middleware middleware;
};

// The largest request body a route takes, in bytes. A body announced larger
// is answered 413 "Request Entity Too Large" from its head, before any of it
// is read; a chunked body is cut off with the same answer once it passes the
// limit. The server's own body limit stays the ceiling for every route.
struct BodyLimit {
    std::uint64_t bytes;
};

// What a route registered without a limit of its own takes: anything the
// server takes.
inline constexpr BodyLimit kServerBodyLimit{RequestBody::kNoLimit};
// What a route that reads no body states. A body sent to it anyway is
// neither read nor held: the request is answered as one without a body, at
// once; a small body that came whole with the head is dropped and the
// connection goes on, any other is left unread and the connection ends
// after the answer.
inline constexpr BodyLimit kNoBodyRead{0};

// Thrown by a handler (or any std::exception): answered 500 with its text.
struct HandlerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Router {
public:
    // Middleware on every path that begins with prefix ("" or "/" = every path).
    void use(std::string prefix, Middleware middleware, Waits waits = Waits::Maybe);
    void use(std::string prefix, NonWaitingMiddleware m) {
        use(std::move(prefix), std::move(m.middleware), Waits::Never);
    }
    void add(std::string method, std::string pattern, BodyLimit limit, Handler handler,
             Waits waits = Waits::Maybe);
    void add(std::string method, std::string pattern, Handler handler, Waits waits = Waits::Maybe) {
        add(std::move(method), std::move(pattern), kServerBodyLimit, std::move(handler), waits);
    }
    void get(std::string pattern, Handler h, Waits w = Waits::Maybe) {
        add("GET", std::move(pattern), std::move(h), w);
    }
    void get(std::string pattern, BodyLimit limit, Handler h, Waits w = Waits::Maybe) {
        add("GET", std::move(pattern), limit, std::move(h), w);
    }
    void post(std::string pattern, Handler h) { add("POST", std::move(pattern), std::move(h)); }
    void post(std::string pattern, BodyLimit limit, Handler h) {
        add("POST", std::move(pattern), limit, std::move(h));
    }
    void put(std::string pattern, Handler h) { add("PUT", std::move(pattern), std::move(h)); }
    void put(std::string pattern, BodyLimit limit, Handler h) {
        add("PUT", std::move(pattern), limit, std::move(h));
    }
    void del(std::string pattern, Handler h) { add("DELETE", std::move(pattern), std::move(h)); }
    void del(std::string pattern, BodyLimit limit, Handler h) {
        add("DELETE", std::move(pattern), limit, std::move(h));
    }

    // True when running the chain for this request may wait: a middleware on
    // the way or the route that answers is not marked Waits::Never. A request
    // that no route answers gets the 404, which never waits.
    bool mayWait(const Request& request) const;

    // The largest body the route that would answer takes, from the head
    // alone (the server's limit when no route answers; kNoBodyRead's 0 for
    // a route that reads none).
    std::uint64_t bodyLimitFor(const Request& request) const;

    // The first of the two runs of the chain for a request with a body: every
    // middleware on the way runs as usual, and the route that answers sets the
    // body's limit, but its handler does not run. nullopt when the route was
    // reached: the server then reads the body (without a thread) and runs the
    // chain again (request.chainRun = AfterAdmission), which runs the handler.
    // A refusal (404, 401, 429, ...) is the answer, and the body is never read.
    std::optional<Response> admit(Request& request) const;
    // The second run for an admitted request whose body could not be read
    // (too large, cut short, too slow, no room): the middlewares run as
    // usual, so the request is logged once like any other, but `answer`
    // stands in for the route's handler.
    Response answerInstead(Request& request, Response answer) const;

    // Runs the chain for one request; the route that answers sets the
    // request body's limit (RequestBody::limitTo) before its handler runs.
    // Unknown routes answer 404 "Cannot METHOD /path";
    // an exception from a handler or middleware answers 500 with its text and sets
    // Response::error. For HEAD the body is dropped by the server, not here.
    Response dispatch(Request& request) const;

private:
    struct Entry;
    struct MatchPath;
    Response run(Request& request, std::size_t from, MatchPath& path) const;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// A registration scope with a path prefix, like a route group. Every route
// registered through a group states the largest body it takes, so the
// registration lines read as a table of routes and their limits.
class Group {
public:
    Group(Router& router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}
    void use(Middleware m) { router_.use(prefix_, std::move(m)); }
    void get(const std::string& p, BodyLimit limit, Handler h, Waits w = Waits::Maybe) {
        router_.get(prefix_ + p, limit, std::move(h), w);
    }
    void post(const std::string& p, BodyLimit limit, Handler h) {
        router_.post(prefix_ + p, limit, std::move(h));
    }
    void put(const std::string& p, BodyLimit limit, Handler h) {
        router_.put(prefix_ + p, limit, std::move(h));
    }
    void del(const std::string& p, BodyLimit limit, Handler h) {
        router_.del(prefix_ + p, limit, std::move(h));
    }
    Group group(const std::string& p) { return Group(router_, prefix_ + p); }

private:
    Router& router_;
    std::string prefix_;
};

}  // namespace auralcrate::http
