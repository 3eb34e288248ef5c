/*
 * Turns a posted listen report into a call to the history recorder and maps the outcome to a
 * status. The body's shape and the song id are checked first, so a malformed report never reaches
 * the recorder.
 */
#include "api/listening/listen_handlers.h"

#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "listening/record_listen.h"
#include "recommend/preferences.h"
#include "support/unicode_text.h"

namespace auralcrate::api {

http::Response handleRecordListen(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    auto body = parseJsonBody(request);
    auto listen = body ? listening::parseRecordListenRequest(*body) : std::nullopt;
    if (!listen) return errorReply(invalid("invalid request"));
    if (text::trimSpace(listen->songId).empty()) return errorReply(invalid("invalid song id"));

    const listening::History history{ctx.db, ctx.settings, ctx.cache, ctx.clock};
    // Passed as a callable so that the preferences are read only if the recorder asks for the
    // stored mode; a failed read yields an empty mode. It captures references, so it must not
    // outlive this request.
    auto storedMode = [&ctx, &user] {
        auto preferences = recommend::getUserPreferences(ctx.db, user.id);
        return preferences ? preferences->listeningMode : std::string();
    };
    switch (listening::recordListen(history, user.id, *listen, storedMode)) {
        case listening::ListenOutcome::SongNotFound:
            return errorReply(notFound("song not found"));
        case listening::ListenOutcome::Failed:
            return errorReply(internal("failed to record"));
        case listening::ListenOutcome::Recorded:
            break;
    }
    return http::Response::json(200, nlohmann::json{{"recorded", true}});
}

}  // namespace auralcrate::api
