// Our own response type. A response carries one of: a text body, a file range
// sent from disk by sendfile(2), or a stream callback that writes chunks on a
// thread of its own for as long as it wants (event streams).
// The server owns the framing: Content-Length (the body's or the range's size,
// also for HEAD) and the chunked encoding of streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/unique_fd.h"

namespace auralcrate::http {

// Writes chunks of a streamed body. write() returns false once the client has
// gone (closed its side, or a write failed), and from then on; an empty write
// sends nothing.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Blocks until the socket has taken the bytes; `data` is not kept after
    // the call returns.
    virtual bool write(std::string_view data) = 0;
    // A way to end this stream from another thread: the write it may be
    // blocked in, and every later one, fail, so its callback returns. The
    // function never waits and may be called at any time, also after the
    // stream has ended.
    virtual std::function<void()> ender() = 0;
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
