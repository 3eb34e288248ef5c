// Our own response type. A response carries one of: a text body, a file range
// sent from disk by sendfile(2), or a stream callback that writes chunks on a
// thread of its own for as long as it wants (event streams).
// The server owns the framing: Content-Length (the body's or the range's size,
// also for HEAD) and the chunked encoding of streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/unique_fd.h"

namespace auralcrate::http {

// Fires once, from whichever thread sees it first: the client of a stream has
// gone (it closed or reset the connection) or the stream was ended.
class GoneSignal {
public:
    // Runs hook when the signal fires, or at once when it already has. The
    // hook must not wait: it runs on the thread that fires.
    void onFire(std::function<void()> hook);
    void fire();

private:
    std::mutex mutex_;
    std::function<void()> hook_;
    bool fired_ = false;
};

// Writes chunks of a streamed body. write() returns false once the client has
// gone (closed its side, or a write failed), and from then on; an empty write
// sends nothing.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Runs hook once the client is seen gone, while the stream may be waiting
    // for its next event rather than writing: a stream that waits for events
    // ends at once and gives its place back, not at its next write. Not kept
    // past the stream's end; the hook must not wait.
    void whenGone(std::function<void()> hook) { gone_->onFire(std::move(hook)); }
    // Blocks until the socket has taken the bytes; `data` is not kept after
    // the call returns.
    virtual bool write(std::string_view data) = 0;
    // A way to end this stream from another thread: the write it may be
    // blocked in, and every later one, fail, so its callback returns. The
    // function never waits and may be called at any time, also after the
    // stream has ended.
    virtual std::function<void()> ender() = 0;

protected:
    // What the writer fires when it sees its client gone; shared, so the
    // connection can fire it after the writer itself has ended.
    const std::shared_ptr<GoneSignal>& goneSignal() const { return gone_; }

private:
    std::shared_ptr<GoneSignal> gone_ = std::make_shared<GoneSignal>();
};

// A byte range of an open file, sent as the body.
struct FileBody {
    std::shared_ptr<UniqueFd> fd;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<FileBody> file;  // when set, the body is this range
    // When set, the body is streamed (chunked): the callback runs after the
    // middlewares have returned, on a thread of its own, and the connection
    // ends when it returns. Each write blocks until the socket has taken the
    // bytes. It is not run for HEAD. The server runs a bounded number of
    // streams at once and answers 503 "Service Unavailable" past it.
    std::function<void(StreamWriter&)> stream;
    // The error the chain returned, for the request log ("-" when empty).
    std::string error;

    void setHeader(std::string name, std::string value);  // replaces a header of the same name
    std::string header(std::string_view name) const;

    // "text/plain; charset=utf-8". This and jsonError put the text of a
    // status of 500 or more into error as well.
    static Response text(int status, std::string body);
    static Response json(int status, const nlohmann::json& value);
    static Response json(int status, const nlohmann::ordered_json& value);
    // {"error": message}
    static Response jsonError(int status, const std::string& message);
    // 200 with the head every event stream carries (type, no caching, no proxy
    // buffering); `writer` sends the messages.
    static Response eventStream(std::function<void(StreamWriter&)> writer);
};

// The one JSON writer of every reply: compact, invalid UTF-8 replaced by U+FFFD,
// "<", ">", "&" written as \u003c, \u003e, \u0026. Never throws.
std::string dumpJson(const nlohmann::json& value);
std::string dumpJson(const nlohmann::ordered_json& value);

}  // namespace auralcrate::http
