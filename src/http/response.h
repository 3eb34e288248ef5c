// Our own response type. A response carries one of: a text body, a file range
// sent from disk by sendfile(2), or an event source that the server steps for
// as long as the stream lasts (event streams; see http/event_source.h).
// The server owns the framing: Content-Length (the body's or the range's size,
// also for HEAD) and the chunked encoding of streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/event_source.h"
#include "support/unique_fd.h"

namespace auralcrate::http {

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
    // When set, the body is streamed (chunked) from this source: the server
    // opens it after the middlewares have returned and steps it on a worker
    // thread whenever it has something to do; no thread is held while the
    // stream waits for an event, its next time or a slow client. The
    // connection ends with the stream. It is not opened for HEAD. The server
    // runs a bounded number of streams at once and answers 503 "Service
    // Unavailable" past it.
    std::shared_ptr<EventSource> stream;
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
    // buffering); `source` gives the messages.
    static Response eventStream(std::shared_ptr<EventSource> source);
};

// The one JSON writer of every reply: compact, invalid UTF-8 replaced by U+FFFD,
// "<", ">", "&" written as \u003c, \u003e, \u0026. Never throws.
std::string dumpJson(const nlohmann::json& value);
std::string dumpJson(const nlohmann::ordered_json& value);

}  // namespace auralcrate::http
