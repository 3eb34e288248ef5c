/*
 * Answers in two stages: the engine supplies more song ids than needed, then the exclusions and
 * the count cut them down before the songs are loaded. An engine failure hands the same request to
 * the autoplay handler, while a failed song read is an error.
 */
#include "api/listening/recommend_handlers.h"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/catalogue/song_handlers.h"
#include "api/error_reply.h"
#include "api/listening/recommendation_engine.h"
#include "api/middleware.h"
#include "api/query_params.h"
#include "library/songs_by_id.h"
#include "support/log.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

constexpr std::int64_t kDefaultCount = 10;
constexpr std::int64_t kMaxCount = 50;

// Trims each piece and drops blanks and duplicates, so "a,,b ,a" gives a and b.
std::set<std::string> excludedIds(const std::string& text) {
    std::set<std::string> ids;
    std::size_t start = 0;
    // After the last piece start becomes the size plus one, which ends the loop. Empty text makes
    // one pass and adds nothing.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string id = text::trimSpace(text.substr(start, comma - start));
        if (!id.empty()) ids.insert(std::move(id));
        start = comma + 1;
    }
    return ids;
}

}  // namespace

http::Response handleRecommend(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    std::int64_t count = parseIntQuery(request, "count", kDefaultCount);
    // Zero and negative counts fall back to 10 rather than to the nearest bound.
    if (count < 1) count = kDefaultCount;
    if (count > kMaxCount) count = kMaxCount;
    const std::string contextSongId = request.query("context");
    const std::set<std::string> excluded = excludedIds(request.query("exclude"));

    // The surplus makes room for exclusions: for a count of 10, 30 ids are requested, so 20 can be
    // excluded before a full result falls short.
    auto recommended = recommend::getRecommendedSongsCached(recommendationEngine(ctx), user.id, contextSongId,
                                                            static_cast<int>(3 * count));
    if (!recommended) {
        log::printf("handleRecommend error: {}", recommended.error().message);
        return handleGetAutoplaySongs(ctx, request);
    }

    std::vector<std::string> ids;
    for (const std::string& id : recommended->songIds) {
        if (static_cast<std::int64_t>(ids.size()) >= count) break;
        if (!excluded.contains(id)) ids.push_back(id);
    }
    if (ids.empty()) return http::Response::json(200, nlohmann::json{{"songs", nlohmann::json::array()}});

    auto songs = library::fetchReadySongsByIds(ctx.db, ids);
    if (!songs) return errorReply(internal(songs.error().message));
    return http::Response::json(200, nlohmann::json{{"songs", library::toJson(*songs)}});
}

}  // namespace auralcrate::api
