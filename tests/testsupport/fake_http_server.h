// A small scripted HTTP/1.1 server on 127.0.0.1 that stands in for an outside
// service in tests.
//
//   FakeHttpServer server;
//   server.answer("/ws/2/recording", FakeResponse::json(200, R"({"recordings":[]})"));
//   server.script("/v1/search", {FakeResponse::text(503, "busy"), FakeResponse::json(200, "{}")});
//   client options: baseUrl = server.baseUrl();   // "http://127.0.0.1:PORT"
//   ... server.requestsTo("/ws/2/recording")[0].query ...
//
// Answers are chosen by path (the target without its query): a script is used
// in order and its last answer repeats; a path without a script gets 404.
// Every request is recorded with its arrival time before it is answered. Each
// connection carries one exchange and is served on a thread of its own, so
// concurrent clients are answered concurrently. The destructor stops all
// threads, cutting slow answers short.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/unique_fd.h"

namespace auralcrate::testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FakeResponse {
    int status = 200;
    HeaderList headers;  // sent as given, after the status line
    std::string body;
    std::chrono::milliseconds delay{0};       // wait before the status line
    std::size_t chunkSize = 0;                // > 0: the body goes out in pieces of this size...
    std::chrono::milliseconds chunkDelay{0};  // ...each after this pause (a slow body)
    bool sendContentLength = true;            // false: the body ends when the connection closes
    // Content-Length to declare instead of the body's size (for oversized declarations).
    long long declaredLength = -1;

    static FakeResponse json(int status, std::string body);
    static FakeResponse text(int status, std::string body, std::string contentType = "text/plain");
    // A body of the given content type (headers may be added afterwards).
    static FakeResponse bytes(std::string contentType, std::string body);
    // A redirect to the location.
    static FakeResponse redirect(int status, std::string location);
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // target before "?"
    std::string query;   // target after "?", "" when none
    HeaderList headers;
    std::string body;
    std::chrono::steady_clock::time_point arrival;

    // The first value of the header (any letter case), "" when absent.
    std::string header(std::string_view name) const;
};

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:PORT"

    // Answers for the path, used in order; the last one repeats.
    void script(const std::string& path, std::vector<FakeResponse> answers);
    void answer(const std::string& path, FakeResponse response) { script(path, {std::move(response)}); }

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;

private:
    struct Script {
        std::vector<FakeResponse> answers;
        std::size_t used = 0;
    };

    void acceptLoop();
    void serve(UniqueFd connection);
    FakeResponse nextAnswer(const std::string& path);
    bool sendAll(int fd, std::string_view data);
    bool pause(std::chrono::milliseconds length);  // false when the server stops meanwhile

    UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
};

}  // namespace auralcrate::testsupport
