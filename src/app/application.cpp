#include "app/application.h"

#include <csignal>

#include "api/request_turns.h"
#include "api/routes.h"
#include "db/open.h"
#include "http/open_files.h"
#include "ingest/stale_temporaries.h"
#include "ingest/unfinished_imports.h"
#include "support/freed_memory.h"
#include "support/log.h"
#include "webui/web_client.h"

namespace auralcrate::app {
namespace {

// Half the time a kept descriptor may stay unused, so none outlives it by much.
constexpr std::chrono::milliseconds kCloseIdleFilesInterval{http::OpenFiles::kDefaultIdleNanos / 2'000'000};

}  // namespace

// Process-wide state is created here, before anything else runs (the cache
// with its sweep task first): it lives as long as the application object and
// is handed to the handlers through the context.
Application::Application(AppOptions options)
    : options_(std::move(options)),
      cache_(*options_.clock),
      cacheSweep_(cache_),
      closeIdleFiles_(kCloseIdleFilesInterval, [] { http::OpenFiles::shared().closeIdle(); }),
      returnFreedMemory_(support::kFreedMemoryCheckInterval, [] { (void)support::returnFreedMemory(); }),
      requestLogger_(options_.requestLog, *options_.clock),
      rateLimiter_(*options_.clock) {}

Application::~Application() {
    // Connections use the router and the context: they end first.
    if (server_) server_->stop();
    services_.reset();
}

Status Application::start() {
    // The log and the request log write to whatever the process was given; a
    // pipe whose reader has gone (`auralcrate | head`) must cost those lines,
    // not the process. The HTTP engine ignores SIGPIPE too, but only later.
    std::signal(SIGPIPE, SIG_IGN);
    log::line("Auralcrate server starting...");

    if (!options_.workingDirectory.empty()) {
        std::error_code ec;
        std::filesystem::current_path(options_.workingDirectory, ec);
        if (ec) {
            Error error("chdir " + options_.workingDirectory.string() + ": " + ec.message());
            log::printf("failed to open database: {}", error.message);
            return error;
        }
    }
    auto db = db::open(kDatabaseFile);
    if (!db.ok()) {
        log::printf("failed to open database: {}", db.error().message);
        return db.error();
    }
    db_ = std::move(db.value());
    logKeeper_ = std::make_unique<db::LogKeeper>(*db_);
    ServicesOptions services;
    services.statusStreamPeriods = options_.statusStreamPeriods;
    services.enrichServices = options_.enrichServices;
    services.ingestServices = options_.ingestServices;
    services.playbackStreamPeriods = options_.playbackStreamPeriods;
    services.playbackDepartureCheck = options_.playbackDepartureCheck;
    services.random = options_.random;
    services.eventStreamPlaces = options_.eventStreamPlaces;
    services_ = std::make_unique<AppServices>(*db_, cache_, *options_.clock, std::move(services));
    // Nothing imports yet, so every import a killed process left unfinished
    // is settled, the pending files' too.
    if (auto settled = ingest::settleUnfinishedImports(*db_, ingest::SettleScope::All); !settled)
        log::printf("failed to settle unfinished imports: {}", settled.error().message);
    sweepStaleTemporaries();

    static_assert(
        http::kDefaultMaxStreams == api::StreamPlaces::kDefaultPlaces + api::StreamPlaces::kEndingHeadroom,
        "the HTTP layer's stream bound lies the ending headroom above the places");
    http::ServerOptions serverOptions;
    serverOptions.bindAddress = options_.bindAddress;
    serverOptions.port = options_.port;
    serverOptions.maxStreams = options_.maxEventStreams;
    serverOptions.party = [&accounts = services_->context().accounts](const http::Request& request) {
        return api::requestParty(accounts, request);
    };
    server_ = std::make_unique<http::Server>(router_, serverOptions);

    router_.use("", requestLogger_.middleware());
    router_.use("", rateLimiter_.middleware());
    api::registerRoutes(router_, services_->context());
    // The web client's files come after the API routes, so that every API
    // route and the authentication middleware on "/api" come first.
    webui::registerWebClient(router_, options_.webClientDirectory);

    log::printf("Server starting on :{}", options_.port);
    auto port = server_->bind();
    if (!port.ok()) {
        log::printf("failed to start server: {}", port.error().message);
        return port.error();
    }
    port_ = *port;
    return {};
}

// A process killed mid-write leaves temporaries under the processed folder;
// nothing else writes there yet, so every kind goes. In the background: the
// folder may be large.
void Application::sweepStaleTemporaries() {
    config::Settings settings;
    api::AppContext& context = services_->context();
    if (Status read = context.settings.get(settings); !read) return;
    // The console's status frames send the last figure of the library's size
    // and never wait for a walk: the first walk starts now, in the background.
    (void)context.storageMeter->lastBytes(settings.processedDir);
    context.jobRuntime.tasks.start(
        [dir = settings.processedDir] { ingest::removeStaleTemporaries(dir, false); });
}

Status Application::serve() {
    Status served = server_->serve();
    if (!served.ok()) log::printf("failed to start server: {}", served.error().message);
    return served;
}

int Application::run() {
    if (!start().ok()) return 1;
    // Serving ends only by failing: the process has no orderly shutdown.
    (void)serve();
    return 1;
}

void Application::stop() {
    if (server_) server_->stop();
}

}  // namespace auralcrate::app
