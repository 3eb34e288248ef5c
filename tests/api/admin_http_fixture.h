// Helpers of the administration tests over real HTTP: an application with
// short status-stream periods, an administrator, and a reader of the stream.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testsupport/http_client.h"
#include "testsupport/test_app.h"

namespace auralcrate::api::fixtures {

using namespace std::chrono_literals;
using testsupport::HttpClient;
using testsupport::TestApp;

// Short stream periods so a test sees ticks without waiting seconds.
inline testsupport::TestAppOptions shortPeriods() {
    testsupport::TestAppOptions options;
    options.adjust = [](app::AppOptions& app) { app.statusStreamPeriods = {20ms, 50ms}; };
    return options;
}

// The first account becomes the administrator; its cookie stays in the client.
inline void registerAdministrator(HttpClient& client) {
    auto response =
        client.post("/api/auth/register", nlohmann::json{{"username", "admin"}, {"password", "secret1"}});
    ASSERT_EQ(response.status, 200) << response.body;
    ASSERT_FALSE(client.cookie("session").empty());
}

// Opens an event stream (the status stream unless told otherwise) on a client
// of its own and reads its head.
class StatusStream {
public:
    StatusStream(const TestApp& app, const std::string& session,
                 const std::string& path = "/api/admin/process-status")
        : client_(app.client()) {
        client_.setCookie("session", session);
        ok_ = client_.connect() &&
              client_.sendRaw("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: " +
                              client_.forwardedFor() + "\r\nCookie: session=" + session + "\r\n\r\n");
        if (ok_) head_ = client_.readHead();
    }
    bool opened() const { return ok_ && head_.has_value(); }
    const testsupport::HttpResponse& head() const { return *head_; }
    std::optional<std::string> next() { return client_.readEvent(); }
    std::optional<nlohmann::json> nextFrame() {
        auto chunk = next();
        if (!chunk || !chunk->starts_with("data: ") || !chunk->ends_with("\n\n")) return std::nullopt;
        nlohmann::json frame = nlohmann::json::parse(chunk->substr(6), nullptr, false);
        if (frame.is_discarded()) return std::nullopt;
        return frame;
    }
    void close() { client_.close(); }
    void reset() { client_.reset(); }

private:
    HttpClient client_;
    bool ok_ = false;
    std::optional<testsupport::HttpResponse> head_;
};

// Polls a condition for a bounded time.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

}  // namespace auralcrate::api::fixtures
