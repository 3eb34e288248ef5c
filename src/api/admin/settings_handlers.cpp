/*
 * Answers the administration's requests to read and save the settings and to read the library's
 * figures. A save passes through parsing, normalizing, restoring a withheld secret and probing for
 * FFmpeg before anything is stored, and each step that can fail ends the request with the old
 * settings in place. Both settings replies go through the same masking. The figures come from the
 * database, the job status and a cached storage size.
 */
#include "api/admin/admin_handlers.h"

#include <string>

#include <nlohmann/json.hpp>

#include "api/admin/settings_body.h"
#include "api/error_reply.h"
#include "api/json_body.h"
#include "cache/cache.h"
#include "config/settings.h"
#include "jobs/status_hub.h"
#include "library/counts.h"
#include "media/ffmpeg_check.h"
#include "support/clock.h"

namespace auralcrate::api {
namespace {

using http::Response;

// The cached size of the processed library, measured and stored when the entry
// is missing (the status stream keeps it fresh afterwards).
std::int64_t storageBytes(AppContext& ctx) {
    const std::string key(cache::kStorageBytesKey);
    // A cached 0 counts as present, so an empty library is not measured on every request.
    if (auto cached = ctx.cache.getInt(key)) return *cached;
    config::Settings settings;
    (void)ctx.settings.get(settings);  // a failed read leaves the defaults, as wanted here
    const std::int64_t measured = ctx.storageMeter->bytes(settings.processedDir);
    ctx.cache.setInt(key, measured);
    return measured;
}

}  // namespace

Response handleGetSettings(AppContext& ctx, http::Request&) {
    config::Settings settings;
    if (auto read = ctx.settings.get(settings); !read) return errorReply(read.error());
    // Probed on each read, so the reply tells the present state and not the one saved last.
    settings.ffmpegAvailable = media::checkFFmpegAvailable();
    return Response::json(200, maskedSettingsJson(settings));
}

Response handlePutSettings(AppContext& ctx, http::Request& request) {
    auto parsed = parseSettingsBody(request.body, bodyBounds(request));
    if (!parsed) return errorReply(invalid("invalid body"));
    config::Settings settings = std::move(*parsed);
    // Works on what the client sent; the stored secret is merged in afterwards and does not pass
    // through it.
    settings.normalize();
    if (keepsStoredSecret(settings.spotifyClientSecret)) {
        config::Settings stored;
        // Saving over a failed read would replace the stored secret with "".
        if (auto read = ctx.settings.get(stored); !read) return errorReply(read.error());
        settings.spotifyClientSecret = stored.spotifyClientSecret;
    }
    // Replaces whatever value the client sent for this field.
    settings.ffmpegAvailable = media::checkFFmpegAvailable();
    if (auto saved = ctx.settings.set(settings); !saved) return errorReply(saved.error());
    return Response::json(200, maskedSettingsJson(settings));
}

Response handleGetStats(AppContext& ctx, http::Request&) {
    // A failed count shows as 0 and does not fail the whole reply.
    const std::int64_t songs = library::countReadySongs(ctx.db).valueOr(0);
    const std::int64_t pending = library::countPendingFiles(ctx.db).valueOr(0);
    // One snapshot serves the processing count, the running flag and the full status, so the three
    // agree within a reply.
    const jobs::ProcessStatus status = ctx.jobRuntime.status.getStatus();
    nlohmann::ordered_json out;
    out["songCount"] = songs;
    out["playableCount"] = songs;
    out["pendingCount"] = pending;
    out["processingCount"] = jobs::processingCount(status);
    out["storageBytes"] = storageBytes(ctx);
    out["lastScan"] = ctx.clock.nowSeconds();
    out["scanRunning"] = status.running;
    out["processStatus"] = status;
    return Response::json(200, out);
}

}  // namespace auralcrate::api
