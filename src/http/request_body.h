// The body of a request as handlers see it: one contiguous, read-only view of
// all its bytes, read from the connection only when a handler first asks.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace auralcrate::http {

// Holds the bytes of a body that has been read; the view stays valid as long
// as the store lives.
class BodyStore {
public:
    virtual ~BodyStore() = default;
    virtual std::string_view view() const = 0;
};

// Thrown by RequestBody when the body cannot be had: too large (413), framed
// badly or cut short (400), stalled (408) or no room to keep it (503). The
// server answers the request with this status and text, whatever the handler
// returns, and ends the connection.
class BodyUnavailable : public std::runtime_error {
public:
    BodyUnavailable(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// The request body. The server reads it on the connection before the
// handler runs, and only once the route, the rate limiter and the sign-in
// checks have admitted the request on its head alone; a request refused by
// them is answered without its body. The route that answers sets the largest
// body it takes (limitTo); a body past it is refused 413 instead of read (one
// announced larger, from its head alone), and a route that reads none
// (kNoBodyRead) gets an empty one, whatever was sent. Bodies up to 1 MiB are kept in
// memory; larger ones go to an unlinked temporary file that is mapped
// read-only, so the view is contiguous either way and a handler may keep
// pointers into it for as long as the request lives. A deferred body (tests,
// helpers) is read by its loader on first use.
//
// Converts to std::string_view (no copy) and to std::string (a copy), and has
// data()/size()/begin()/end(), so it can be passed where a text is expected.
class RequestBody {
public:
    // Reads a body of at most limit bytes; throws BodyUnavailable when it cannot.
    using Loader = std::function<std::shared_ptr<const BodyStore>(std::uint64_t limit)>;
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    RequestBody() = default;
    RequestBody(std::string text);  // NOLINT: a body given whole, as tests and helpers do
    RequestBody(const char* text) : RequestBody(std::string(text)) {}  // NOLINT
    RequestBody& operator=(std::string text);

    // A body that is read by loader on first use.
    static RequestBody deferred(Loader loader);
    // A body the connection has read whole.
    static RequestBody stored(std::shared_ptr<const BodyStore> store);

    // The whole body; reads it first if that has not happened yet.
    std::string_view view() const;
    operator std::string_view() const { return view(); }          // NOLINT
    operator std::string() const { return std::string(view()); }  // NOLINT
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }

    // False while a deferred body has not been asked for.
    bool wasRead() const { return !loader_; }

    // The largest body the request's route takes; set before the body is read.
    // A body given whole that is larger is refused the same way (413).
    void limitTo(std::uint64_t bytes) { limit_ = bytes; }
    // kNoLimit until a route has set one.
    std::uint64_t limit() const { return limit_; }

private:
    mutable Loader loader_;
    std::uint64_t limit_ = kNoLimit;
    mutable std::shared_ptr<const BodyStore> store_;
};

// A store of a text in memory.
std::shared_ptr<const BodyStore> textStore(std::string text);

}  // namespace auralcrate::http
