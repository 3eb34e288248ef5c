// The application object: the start-up of the process in its fixed order,
// and the serving that follows. Tests start it in-process on another port and
// working directory; the process itself starts it with the defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "api/admin/status_stream_periods.h"
#include "api/context.h"
#include "app/app_services.h"
#include "cache/cache.h"
#include "cache/sweep_task.h"
#include "db/database.h"
#include "db/log_keeper.h"
#include "http/rate_limiter.h"
#include "http/request_logger.h"
#include "http/router.h"
#include "http/server.h"
#include "metadata/service_options.h"
#include "recommend/random_source.h"
#include "support/clock.h"
#include "support/periodic_task.h"
#include "support/result.h"

namespace auralcrate::app {

// The database file, relative to the working directory.
inline constexpr const char* kDatabaseFile = "auralcrate.db";

struct AppOptions {
    // Empty: the process's working directory as it is. Otherwise the process
    // changes into this directory before the database is opened, so that the
    // database, the default media folders and the web client's fallback folder
    // resolve there, exactly as they do in the working directory of the process.
    std::filesystem::path workingDirectory;
    std::string bindAddress = "0.0.0.0";
    std::uint16_t port = 3000;  // 0 picks a free port
    // Where request-log lines go (standard output by default).
    http::RequestLogger::LineWriter requestLog = http::RequestLogger::standardOutput();
    // The clock of the whole application (request log, rate limiter, cache,
    // sessions); tests move their own.
    const Clock* clock = &SystemClock::instance();
    // The recommender's random source; nullptr: a seeded one of the
    // application's own (tests pass a fixed one for exact orders).
    recommend::RandomSource* random = nullptr;
    // How often the administration status stream repeats an unchanged status.
    api::StatusStreamPeriods statusStreamPeriods;
    // Where the enrichment job's metadata clients connect.
    metadata::ServiceOptions enrichServices;
    // How often playback streams send their ping comment.
    api::PlaybackStreamPeriods playbackStreamPeriods;
    // How often the playback hub looks for active devices that have left.
    std::chrono::milliseconds playbackDepartureCheck = kPlaybackDepartureCheck;
    // Where the ingest pass's metadata clients connect.
    metadata::ServiceOptions ingestServices;
    // Event streams of the whole process open at once: at eventStreamPlaces a
    // new stream ends the oldest stream of the user who holds the most; the
    // HTTP layer refuses streams past maxEventStreams, its hard bound, which
    // lies api::StreamPlaces::kEndingHeadroom above the places for streams
    // still ending (tests lower both).
    std::size_t eventStreamPlaces = api::StreamPlaces::kDefaultPlaces;
    std::size_t maxEventStreams = http::kDefaultMaxStreams;
    // Empty: the web client compiled into the executable (the process passes
    // nothing else); tests may serve a folder on disk instead.
    std::string webClientDirectory;
};

class Application {
public:
    explicit Application(AppOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up until the listening socket is open. A failure has been logged
    // when it is returned; the process then exits with status 1.
    Status start();
    // Serves until stop() (in the process: forever).
    Status serve();
    // start() and serve(): the exit status of the process.
    int run();
    // Ends serving and every open connection (tests only; the process never stops).
    void stop();

    // After start():
    std::uint16_t port() const { return port_; }
    db::Database& database() { return *db_; }
    api::AppContext& context() { return services_->context(); }
    http::Server& server() { return *server_; }

private:
    void sweepStaleTemporaries();

    AppOptions options_;
    // Process-wide state that exists before start-up begins.
    cache::Cache cache_;
    cache::SweepTask cacheSweep_;
    // Housekeeping of the process: the file sending's idle descriptors close,
    // and memory freed after heavy requests goes back to the system.
    support::PeriodicTask closeIdleFiles_;
    support::PeriodicTask returnFreedMemory_;
    http::RequestLogger requestLogger_;
    http::RateLimiter rateLimiter_;
    // What start-up opens and creates.
    std::unique_ptr<db::Database> db_;
    // Goes before the database it looks after.
    std::unique_ptr<db::LogKeeper> logKeeper_;
    // Built over the database; waits for the jobs' tasks before it goes.
    std::unique_ptr<AppServices> services_;
    http::Router router_;
    std::unique_ptr<http::Server> server_;
    std::uint16_t port_ = 0;
};

}  // namespace auralcrate::app
