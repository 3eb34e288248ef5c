// The routes that start the long jobs. Each reads the settings it needs when
// the request arrives, takes the job's single-run hold (so a second request is
// refused at once instead of being answered as started), starts the job on a
// background task that owns the hold, and answers before the job works.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/admin/admin_handlers.h"
#include "api/error_reply.h"
#include "config/settings.h"
#include "ingest/pass.h"
#include "maintenance/duration_repair.h"
#include "maintenance/enrich.h"
#include "maintenance/loudness_job.h"
#include "media/normalization_settings.h"
#include "support/log.h"
#include "support/version.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

// Spotify credentials reach the jobs only while the integration is switched on.
struct SpotifyCredentials {
    std::string clientId;
    std::string clientSecret;
    bool usable() const { return !clientId.empty() && !clientSecret.empty(); }
};

SpotifyCredentials spotifyCredentials(const config::Settings& settings) {
    if (!settings.spotifyEnabled) return {};
    return {settings.spotifyClientId, settings.spotifyClientSecret};
}

media::NormalizationSettings normalizationOf(const config::Settings& settings) {
    return {settings.normalizationEnabled, settings.targetLufs, settings.truePeakLimit};
}

// A query value where an empty value counts as absent.
std::string queryOr(const http::Request& request, std::string_view key, const char* fallback) {
    std::string value = request.query(key);
    return value.empty() ? std::string(fallback) : value;
}

bool isMode(const std::string& mode) {
    return mode == "missing" || mode == "all";
}
bool isProvider(const std::string& p) {
    return p == "auto" || p == "spotify" || p == "musicbrainz";
}

// The stored settings, clamped into their ranges before any value reaches a job.
Status readJobSettings(AppContext& ctx, config::Settings& settings) {
    auto read = ctx.settings.get(settings);
    settings.normalize();
    return read;
}

// The settings allow any worker count of 1 or more; the jobs count in int.
int clampToInt(std::int64_t value) {
    return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

const char* const kInvalidMode = "invalid mode, use 'missing' or 'all'";

}  // namespace

Response handlePostProcess(AppContext& ctx, http::Request&) {
    config::Settings settings;
    if (auto read = readJobSettings(ctx, settings); !read) return errorReply(read.error());
    auto hold = ctx.jobRuntime.guards.ingest.tryAcquire();
    if (!hold) return errorReply(conflict("processing already running"));

    const SpotifyCredentials spotify = spotifyCredentials(settings);
    ingest::ProcessSettings pass;
    pass.unprocessedDir = settings.unprocessedDir;
    pass.processedDir = settings.processedDir;
    pass.unprocessableDir = settings.unprocessableDir;
    pass.opusKbps = static_cast<int>(settings.opusKbps);  // 32..512 once normalised
    pass.parallel = clampToInt(settings.parallel);
    pass.reconvertOpus = settings.reconvertOpus;
    pass.deleteAfterImport = settings.deleteAfterImport;
    pass.spotifyClientId = spotify.clientId;
    pass.spotifyClientSecret = spotify.clientSecret;
    pass.musicBrainzEnabled = settings.musicBrainzEnabled;
    pass.userAgent = std::string(support::kUserAgent);
    pass.normalization = normalizationOf(settings);

    // The hold travels with the task and is released when the pass returns.
    ctx.jobRuntime.tasks.start(
        [&ingestor = ctx.ingestor, pass = std::move(pass), hold = std::move(*hold)]() mutable {
            if (auto done = ingestor.process(pass, std::move(hold)); !done)
                log::printf("Process error: {}", done.error().message);
        });
    return Response::json(200, json{{"started", true}});
}

Response handlePostEnrich(AppContext& ctx, http::Request& request) {
    config::Settings settings;
    if (auto read = readJobSettings(ctx, settings); !read) return errorReply(read.error());
    const std::string mode = queryOr(request, "mode", "missing");
    const std::string provider = queryOr(request, "provider", "auto");
    const SpotifyCredentials spotify = spotifyCredentials(settings);
    if (!isMode(mode)) return errorReply(invalid(kInvalidMode));
    if (!isProvider(provider)) {
        return errorReply(invalid("invalid provider, use 'auto', 'spotify', or 'musicbrainz'"));
    }
    if (provider == "spotify" && !spotify.usable()) {
        return errorReply(invalid("Spotify credentials not configured"));
    }
    if (provider == "musicbrainz" && !settings.musicBrainzEnabled) {
        return errorReply(invalid("MusicBrainz integration not enabled"));
    }
    if (provider == "auto" && !spotify.usable() && !settings.musicBrainzEnabled) {
        return errorReply(invalid("no enrichment providers configured/enabled"));
    }
    auto hold = ctx.jobRuntime.guards.enrich.tryAcquire();
    if (!hold) return errorReply(conflict("enrichment already running"));

    maintenance::EnrichRequest job;
    job.processedDir = settings.processedDir;
    job.spotifyClientId = spotify.clientId;
    job.spotifyClientSecret = spotify.clientSecret;
    job.musicBrainzEnabled = settings.musicBrainzEnabled;
    job.userAgent = std::string(support::kUserAgent);
    job.provider = provider;
    job.mode = mode;

    // The task holds the process-wide state itself, not the request's context.
    const maintenance::EnrichContext jobContext{ctx.db, ctx.jobRuntime.status, ctx.jobRuntime.guards.enrich,
                                                ctx.enrichServices};
    ctx.jobRuntime.tasks.start([jobContext, job = std::move(job), hold = std::move(*hold)]() mutable {
        if (auto done = maintenance::enrichExistingSongs(jobContext, job, std::move(hold)); !done) {
            log::printf("Enrich error: {}", done.error().message);
        }
    });
    return Response::json(200, json{{"started", true}, {"mode", mode}, {"provider", provider}});
}

Response handlePostNormalize(AppContext& ctx, http::Request& request) {
    config::Settings settings;
    if (auto read = readJobSettings(ctx, settings); !read) return errorReply(read.error());
    if (!settings.normalizationEnabled) {
        return errorReply(invalid("Volume normalization not enabled in settings"));
    }
    const std::string mode = queryOr(request, "mode", "missing");
    if (!isMode(mode)) return errorReply(invalid(kInvalidMode));
    auto hold = ctx.jobRuntime.guards.normalize.tryAcquire();
    if (!hold) return errorReply(conflict("loudness analysis already running"));

    maintenance::NormalizeRequest job;
    job.processedDir = settings.processedDir;
    job.opusKbps = static_cast<int>(settings.opusKbps);  // 32..512 once normalised
    job.enabled = settings.normalizationEnabled;
    job.mode = mode;
    job.parallel = clampToInt(settings.parallel);
    job.targetLufs = settings.targetLufs;
    job.truePeakLimit = settings.truePeakLimit;

    const maintenance::NormalizeContext jobContext{
        ctx.db, ctx.jobRuntime.status, ctx.jobRuntime.guards.normalize, ctx.clock, {}};
    ctx.jobRuntime.tasks.start([jobContext, job = std::move(job), hold = std::move(*hold)]() mutable {
        if (auto done = maintenance::normalizeExistingSongs(jobContext, job, std::move(hold)); !done) {
            log::printf("Normalize error: {}", done.error().message);
        }
    });
    return Response::json(200, json{{"started", true}, {"mode", mode}});
}

Response handleFixDurations(AppContext& ctx, http::Request&) {
    // No single-run guard: every request starts one more repair.
    ctx.jobRuntime.tasks.start([&db = ctx.db] { maintenance::fixMissingDurations(db); });
    return Response::json(200, json{{"started", true}});
}

}  // namespace auralcrate::api
