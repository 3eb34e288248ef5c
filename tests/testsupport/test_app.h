// The real application started in-process for API tests: a fresh temporary
// working directory (so a fresh database), 127.0.0.1 on a free port, serving
// on a thread of its own until the object goes. Talk to it with client(): each
// client has its own "X-Forwarded-For" and so its own rate-limit window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "testsupport/http_client.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::testsupport {

struct TestAppOptions {
    // Runs in the working directory before start-up (e.g. to place a database).
    std::function<void(const std::filesystem::path& dir)> beforeStart;
    // The clock of the request log and the rate limiter; nullptr: the system clock.
    const auralcrate::Clock* clock = nullptr;
    // Adjusts the application's options last (stream periods, service addresses).
    std::function<void(auralcrate::app::AppOptions&)> adjust;
};

class TestApp {
public:
    // Throws std::runtime_error when the start-up fails.
    explicit TestApp(TestAppOptions options = {});
    ~TestApp();  // stops serving and restores the previous working directory
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    std::uint16_t port() const { return app_->port(); }
    const std::filesystem::path& dir() const { return dir_.path(); }
    auralcrate::app::Application& app() { return *app_; }
    auralcrate::db::Database& db() { return app_->database(); }

    // A new client with an "X-Forwarded-For" of its own.
    HttpClient client() const { return HttpClient(port()); }
    // The request-log lines written so far.
    std::vector<std::string> requestLog() const;

private:
    ScratchDir dir_;
    std::filesystem::path previousDir_;
    mutable std::mutex logMutex_;
    std::vector<std::string> requestLog_;
    std::unique_ptr<auralcrate::app::Application> app_;
    std::thread serving_;
};

}  // namespace auralcrate::testsupport
