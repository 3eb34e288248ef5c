/*
 * Lists a user's recommendation hints and changes them. Both change routes take the same path:
 * readHintRequest yields either a usable hint or a finished refusal, the recommend layer stores
 * the action, the inferred artist hint is refreshed, and the user's cached recommendations are
 * dropped before the reply. The store must come first, since the refresh and the next
 * recommendation list have to see the new hint.
 */
#include "api/listening/hint_handlers.h"

#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "api/path_params.h"
#include "recommend/hints.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// The action a hint's weight stands for.
std::string actionOf(double weight) {
    // Only the sign counts: 0.5 and 3 are both "more", and 0 is "clear".
    if (weight > 0) return "more";
    if (weight < 0) return "less";
    return "clear";
}

json statusJson(const recommend::ArtistHintStatus& status) {
    // "explicit" is a C++ keyword, so the field needs another name than its JSON key.
    return json{{"artistId", status.artistId},   {"explicit", status.explicitWeight},
                {"inferred", status.inferred},   {"effective", status.effective},
                {"threshold", status.threshold}, {"dislikedCount", status.dislikedCount},
                {"songCount", status.songCount}};
}

// What both change routes read before they act: the trimmed path id and the
// normalised action, or the reply that refuses the request.
struct HintRequest {
    std::string id;
    std::string action;
};

// Holds exactly one of the two, so callers must test for the reply before taking the hint. The id
// is checked before the body: a request with both wrong is answered with invalidIdMessage.
std::variant<HintRequest, http::Response> readHintRequest(const http::Request& request,
                                                          const char* invalidIdMessage) {
    HintRequest hint{text::trimSpace(decodedParam(request, "id")), ""};
    if (hint.id.empty()) return errorReply(invalid(invalidIdMessage));
    auto body = parseJsonBody(request);
    std::string action;
    // The order protects the dereference: the body is tested before it is read. A number as action
    // fails here, while a missing or null one passes as "" and is refused below as required.
    if (!body || !body->is_object() || !readTextField(*body, "action", action))
        return errorReply(invalid("invalid request body"));
    // " More " becomes "more". Whether the word is a known action is left to the recommend
    // setters, whose error the handlers translate.
    hint.action = text::toLower(text::trimSpace(action));
    if (hint.action.empty()) return errorReply(invalid("action is required"));
    return hint;
}

}  // namespace

http::Response handleGetRecommendationHints(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    const recommend::HintSnapshot snapshot = recommend::loadUserHints(ctx.db, user.id);
    json songHints = json::array();
    // The copy into a std::map lists the songs by ascending id, whatever order the snapshot keeps
    // them in.
    for (const auto& [songId, weight] : std::map(snapshot.song.begin(), snapshot.song.end())) {
        songHints.push_back({{"songId", songId},
                             {"weight", weight},
                             {"source", recommend::kExplicitHintSource},
                             {"action", actionOf(weight)},
                             {"kind", "song"},
                             {"updated", true}});
    }
    json artistHints = json::array();
    for (const auto& hint : recommend::listArtistHints(ctx.db, user.id)) {
        artistHints.push_back({{"artistId", hint.artistId},
                               {"source", hint.source},
                               {"weight", hint.weight},
                               {"action", actionOf(hint.weight)},
                               {"kind", "artist"}});
    }
    return http::Response::json(200, json{{"songHints", songHints}, {"artistHints", artistHints}});
}

http::Response handleUpdateSongHint(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    auto read = readHintRequest(request, "invalid song id");
    // After this return the variant can only hold a HintRequest, so the std::get below cannot
    // throw.
    if (auto* refused = std::get_if<http::Response>(&read)) return std::move(*refused);
    const HintRequest& hint = std::get<HintRequest>(read);

    auto change = recommend::setSongHint(ctx.db, ctx.clock, user.id, hint.id, hint.action);
    if (!change) {
        // An unknown action is the client's mistake and gives 400; any other failure gives 500,
        // with its cause kept for the log.
        if (recommend::isInvalidHintAction(change.error())) return errorReply(invalid("invalid action"));
        return errorReply(internal("failed to update song hint"), change.error());
    }
    // Stays null when the song has no primary artist or the refresh fails. Neither undoes the
    // stored song hint, so the reply is still 200.
    json artistHint = nullptr;
    if (auto artistId = recommend::primaryArtistOf(ctx.db, hint.id)) {
        auto refresh = recommend::refreshInferredArtistHint(ctx.db, ctx.clock, user.id, *artistId);
        if (!refresh.error) artistHint = statusJson(refresh.status);
    }
    // Dropped even when the artist refresh failed, because the song hint has changed by then.
    ctx.cache.deleteRecommendationCache(user.id);
    return http::Response::json(200, json{{"ok", true},
                                          {"songId", hint.id},
                                          {"action", hint.action},
                                          {"weight", change->weight},
                                          {"source", change->source},
                                          {"artistHint", artistHint}});
}

http::Response handleUpdateArtistHint(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    auto read = readHintRequest(request, "invalid artist id");
    if (auto* refused = std::get_if<http::Response>(&read)) return std::move(*refused);
    const HintRequest& hint = std::get<HintRequest>(read);

    auto change = recommend::setArtistHint(ctx.db, ctx.clock, user.id, hint.id, hint.action);
    // A failed store returns here, before the refresh and the cache drop, so the cached list
    // stays.
    if (!change) {
        if (recommend::isInvalidHintAction(change.error())) return errorReply(invalid("invalid action"));
        return errorReply(internal("failed to update artist hint"), change.error());
    }
    // The status is answered as far as it was computed, also after a failure.
    const auto refresh = recommend::refreshInferredArtistHint(ctx.db, ctx.clock, user.id, hint.id);
    ctx.cache.deleteRecommendationCache(user.id);
    return http::Response::json(200, json{{"ok", true},
                                          {"artistId", hint.id},
                                          {"action", hint.action},
                                          {"weight", change->weight},
                                          {"source", recommend::kExplicitHintSource},
                                          {"status", statusJson(refresh.status)}});
}

}  // namespace auralcrate::api
