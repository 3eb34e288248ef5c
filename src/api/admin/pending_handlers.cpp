// The routes over pending files: files the ingest pass parked because their
// title or artist was missing.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <utility>
#include "api/admin/admin_handlers.h"
#include "api/error_reply.h"
#include "api/json_body.h"
#include "config/settings.h"
#include "ingest/pending.h"
#include "support/json_parse.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

struct ReprocessBody {
    std::string title;
    std::string artist;
    std::string album;
};

// The three texts of a reprocess body; absent (or null) keys are "". nullopt
// when the body is no JSON object or one of the three is not a text.
std::optional<ReprocessBody> parseReprocessBody(const http::Request& request) {
    const json parsed = jsonread::parseBounded(request.body, bodyBounds(request));
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    ReprocessBody out;
    for (auto [key, target] :
         {std::pair{"title", &out.title}, std::pair{"artist", &out.artist}, std::pair{"album", &out.album}}) {
        const auto it = parsed.find(key);
        if (it == parsed.end() || it->is_null()) continue;
        if (!it->is_string()) return std::nullopt;
        *target = it->get<std::string>();
    }
    return out;
}

// The ":id" segment decoded; "" when it is empty or not decodable.
std::string pendingId(const http::Request& request) {
    return http::percentDecode(request.param("id"), false).value_or("");
}

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Response handleGetPending(AppContext& ctx, http::Request&) {
    auto files = ingest::getPendingFiles(ctx.db);
    if (!files) return errorReply(files.error());
    nlohmann::ordered_json list = nullptr;
    for (const auto& file : files.value()) list.push_back(ingest::toJson(file));
    nlohmann::ordered_json out;
    out["files"] = std::move(list);
    return Response::json(200, out);
}

Response handleReprocessPending(AppContext& ctx, http::Request& request) {
    const std::string id = pendingId(request);
    if (id.empty()) return errorReply(invalid("invalid id"));
    const auto body = parseReprocessBody(request);
    if (!body) return errorReply(invalid("invalid body"));
    // A song without title or artist would be filed under a nameless path.
    if (isBlank(body->title) || isBlank(body->artist)) {
        return errorReply(invalid("title and artist are required"));
    }
    config::Settings settings;
    (void)ctx.settings.get(settings);  // the defaults serve when the read fails
    settings.normalize();
    ingest::ReprocessOptions options;
    options.processedDir = settings.processedDir;
    options.opusKbps = static_cast<int>(settings.opusKbps);  // 32..512 once normalised
    options.deleteAfterImport = settings.deleteAfterImport;
    options.normalization = {settings.normalizationEnabled, settings.targetLufs, settings.truePeakLimit};
    // Runs on the request's own task: the administrator waits for the transcoding.
    auto done = ingest::reprocessWithMetadata(ctx.db, id, body->title, body->artist, body->album, options);
    if (!done) return errorReply(internal(done.error().message));
    return Response::json(200, json{{"success", true}});
}

Response handleDeletePending(AppContext& ctx, http::Request& request) {
    const std::string id = pendingId(request);
    if (id.empty()) return errorReply(invalid("invalid id"));
    // The row or its file may already be gone; the console only needs the row away.
    (void)ingest::deletePendingFile(ctx.db, id);
    return Response::json(200, json{{"success", true}});
}

}  // namespace auralcrate::api
