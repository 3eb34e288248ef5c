/*
 * Keeps middlewares and routes in one list and walks it in order for each request. A middleware
 * gets a next that resumes the walk at the following entry, so it wraps what was registered after
 * it and can answer without going further. dispatch, admit and answerInstead share run() and
 * differ in the MatchPath flags and the chainRun they set. bodyLimitFor and mayWait predict the
 * outcome without running anything, so their matching has to agree with run()'s.
 */
#include "http/router.h"

#include <string_view>

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

// A path longer than "/" loses all its trailing slashes ("///" keeps one).
std::string_view stripTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::vector<std::string_view> splitSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    // "/a//b" splits into "a", "" and "b", and "/" into one empty segment, so the root route
    // matches like any other. The segments are views into path, whose text must outlive them.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    for (;;) {
        std::size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// The escaping of an HTML text: what a browser would otherwise read as markup.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '"':
                out += "&#34;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

Response failure(int status, std::string text) {
    Response response = Response::text(status, text);
    // Set for every status, whereas Response::text does so only from 500 up; this way a 404 or 413
    // also names its cause in the log.
    response.error = std::move(text);
    return response;
}

// Runs one step of the chain; whatever it throws becomes a 500 with its text.
template <typename Step>
Response guarded(Step&& step) {
    try {
        return step();
    } catch (const BodyUnavailable& e) {
        // Caught ahead of std::exception, which is its base; in the other order a 413 would come
        // out as a 500.
        return failure(e.status(), e.what());
    } catch (const std::exception& e) {
        return failure(500, e.what());
    } catch (...) {
        return failure(500, "unknown error");
    }
}

}  // namespace

// One entry of the list, either a middleware or a route. isRoute tells which fields count, and
// waits applies to both.
struct Router::Entry {
    struct Segment {
        std::string text;  // lower-cased literal, or the parameter name
        bool isParam = false;
    };

    bool isRoute = false;
    Waits waits = Waits::Maybe;
    BodyLimit bodyLimit = kServerBodyLimit;  // route
    std::string prefix;                      // middleware: lower-cased, without trailing slashes
    Middleware middleware;
    std::string method;  // route
    std::vector<Segment> segments;
    Handler handler;

    bool methodMatches(std::string_view requested) const {
        // A GET route takes HEAD, but a HEAD route does not take GET. Methods are compared with
        // regard to letter case, unlike paths.
        return method == requested || (method == "GET" && requested == "HEAD");
    }

    // The route's pattern against a path without trailing slashes, segment by
    // segment as dispatch matches them, without building the segment list.
    bool matchesPath(std::string_view path) const {
        if (!path.empty() && path.front() == '/') path.remove_prefix(1);
        std::size_t s = 0;
        for (;;) {
            std::size_t slash = path.find('/');
            std::string_view got = path.substr(0, slash);
            // The path has more segments than the pattern, as "/a/b" has against "/a".
            if (s == segments.size()) return false;
            const Segment& want = segments[s++];
            if (want.isParam ? got.empty() : !iequals(got, want.text)) return false;
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
        // The path may end first: "/a" against "/a/:id" stops with s at 1 of 2 and does not match.
        return s == segments.size();
    }
};

// The request path prepared once for matching.
struct Router::MatchPath {
    std::string lower;                       // lower-cased, without trailing slashes
    // These views point into the request's own path string, so that string must stay unchanged
    // while the chain runs.
    std::vector<std::string_view> segments;  // of the path as sent
    bool admitting = false;                  // the route's handler is not to run
    bool admitted = false;                   // an admitting run reached the route
    std::optional<Response> instead;         // the answer in place of the route's handler
};

void Router::use(std::string prefix, Middleware middleware, Waits waits) {
    auto entry = std::make_shared<Entry>();
    entry->waits = waits;
    // "/API/" is kept as "/api". A lone "/" stays, and matches every path that starts with a
    // slash.
    entry->prefix = asciiLower(stripTrailingSlashes(prefix));
    entry->middleware = std::move(middleware);
    entries_.push_back(std::move(entry));
}

void Router::add(std::string method, std::string pattern, BodyLimit limit, Handler handler, Waits waits) {
    auto entry = std::make_shared<Entry>();
    entry->isRoute = true;
    entry->waits = waits;
    entry->bodyLimit = limit;
    entry->method = std::move(method);
    for (std::string_view segment : splitSegments(stripTrailingSlashes(pattern))) {
        // ":id" becomes a parameter named "id" and keeps its letter case, which handlers must use
        // to look it up in params.
        if (!segment.empty() && segment.front() == ':') {
            entry->segments.push_back({std::string(segment.substr(1)), true});
        } else {
            entry->segments.push_back({asciiLower(segment), false});
        }
    }
    entry->handler = std::move(handler);
    entries_.push_back(std::move(entry));
}

namespace {

// The result is a view into the request, so the request must outlive it.
std::string_view sentPath(const Request& request) {
    return stripTrailingSlashes(request.rawPath.empty() ? request.path : request.rawPath);
}

}  // namespace

Response Router::dispatch(Request& request) const {
    MatchPath path;
    path.lower = asciiLower(sentPath(request));
    path.segments = splitSegments(sentPath(request));
    return run(request, 0, path);
}

std::optional<Response> Router::admit(Request& request) const {
    MatchPath path;
    path.lower = asciiLower(sentPath(request));
    path.segments = splitSegments(sentPath(request));
    path.admitting = true;
    // Tells the middlewares which run they are in. run() changes it to Admitted if the route is
    // reached, which is how the request logger knows to leave the line to the second run.
    request.chainRun = ChainRun::Admission;
    Response response = run(request, 0, path);
    request.chainRun = ChainRun::AfterAdmission;
    // The flag decides, not the response: once the route was reached, whatever the middlewares
    // returned is dropped. Otherwise the response is a refusal or the 404.
    if (path.admitted) return std::nullopt;
    return response;
}

Response Router::answerInstead(Request& request, Response answer) const {
    MatchPath path;
    path.lower = asciiLower(sentPath(request));
    path.segments = splitSegments(sentPath(request));
    // Used only if the walk gets as far as the route; a middleware that answers by itself in this
    // run still takes precedence.
    path.instead = std::move(answer);
    request.chainRun = ChainRun::AfterAdmission;
    return run(request, 0, path);
}

std::uint64_t Router::bodyLimitFor(const Request& request) const {
    const std::string_view stripped = sentPath(request);
    for (const auto& pointer : entries_) {
        const Entry& entry = *pointer;
        // Middlewares are passed over, since only a route carries a limit.
        if (entry.isRoute && entry.methodMatches(request.method) && entry.matchesPath(stripped))
            return entry.bodyLimit.bytes;
    }
    return kServerBodyLimit.bytes;
}

bool Router::mayWait(const Request& request) const {
    const std::string& sent = request.rawPath.empty() ? request.path : request.rawPath;
    std::string_view stripped = stripTrailingSlashes(sent);
    for (const auto& pointer : entries_) {
        const Entry& entry = *pointer;
        if (!entry.isRoute) {
            // Gives the same result as the prefix test in run(), but compares the path as sent and
            // so needs no lower-cased copy. With prefix "/api", "/APIx/1" is cut to "/API" and
            // applies.
            bool applies = stripped.size() >= entry.prefix.size() &&
                           iequals(stripped.substr(0, entry.prefix.size()), entry.prefix);
            if (applies && entry.waits == Waits::Maybe) return true;
            continue;
        }
        if (entry.methodMatches(request.method) && entry.matchesPath(stripped)) {
            // The first matching route settles it, because run() never gets to the entries behind
            // it.
            return entry.waits == Waits::Maybe;
        }
    }
    return false;
}

Response Router::run(Request& request, std::size_t from, MatchPath& path) const {
    for (std::size_t i = from; i < entries_.size(); ++i) {
        const Entry& entry = *entries_[i];
        if (!entry.isRoute) {
            if (!std::string_view(path.lower).starts_with(entry.prefix)) continue;
            // next refers to the request and path of this call, so a middleware may call it only
            // while it is running and must not keep it.
            Next next = [this, &request, i, &path] { return run(request, i + 1, path); };
            // The loop ends here whatever the middleware does; later entries are reached only
            // through next.
            return guarded([&] { return entry.middleware(request, next); });
        }
        if (!entry.methodMatches(request.method) || entry.segments.size() != path.segments.size()) continue;
        // Collected per route, so a partial match leaves nothing behind: "/a/:id/x" against
        // "/a/7/y" takes id as 7, fails on the last segment and is dropped.
        std::map<std::string, std::string> params;
        bool matches = true;
        for (std::size_t s = 0; s < entry.segments.size() && matches; ++s) {
            const Entry::Segment& want = entry.segments[s];
            std::string_view got = path.segments[s];
            if (want.isParam) {
                matches = !got.empty();
                if (matches) params[want.text] = std::string(got);
            } else {
                matches = iequals(got, want.text);
            }
        }
        if (!matches) continue;
        request.params = std::move(params);
        // Has to precede the handler, whose first look at the body is checked against this limit.
        request.body.limitTo(entry.bodyLimit.bytes);
        if (path.admitting) {
            path.admitted = true;
            request.chainRun = ChainRun::Admitted;
            return Response{};  // seen only by the middlewares, which pass it on
        }
        // Moved out, so the answer can be handed over once per run.
        if (path.instead) return std::move(*path.instead);
        return guarded([&] { return entry.handler(request); });
    }
    const std::string& sent = request.rawPath.empty() ? request.path : request.rawPath;
    // The path is echoed as sent, trailing slashes included, but with markup escaped: "/<b>" reads
    // "/&lt;b&gt;". Middlewares passed on the way still see this response.
    return failure(404, "Cannot " + request.method + " " + htmlEscape(sent));
}

}  // namespace auralcrate::http
