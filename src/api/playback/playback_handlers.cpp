#include "api/playback/playback_handlers.h"

#include <array>
#include <string_view>

#include "api/auth/session_cookie.h"
#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "api/playback/playback_stream.h"
#include "playback/records_json.h"

namespace auralcrate::api {
namespace {

using playback::Snapshot;

constexpr std::array<std::string_view, 9> kCommandWords = {
    "play", "pause", "next", "previous", "seek", "set_volume", "set_muted", "transfer", "sync"};

bool isCommandWord(std::string_view word) {
    for (std::string_view known : kCommandWords)
        if (word == known) return true;
    return false;
}

http::Response snapshotReply(const Snapshot& snapshot) {
    return http::Response::json(200, snapshot->toJson());
}

}  // namespace

http::Response handleGetPlaybackSession(AppContext& context, http::Request& request) {
    return snapshotReply(context.playbackHub.getSession(currentUser(request).id));
}

http::Response handlePostPlaybackCommand(AppContext& context, http::Request& request) {
    const auto body = parseJsonBody(request);
    if (!body) return errorReply(invalid("invalid request body"));
    auto command = playback::readPlaybackCommandRequest(*body);
    if (!command) return errorReply(invalid("invalid request body"));
    if (command->deviceId.empty()) return errorReply(invalid("deviceId is required"));
    if (!isCommandWord(command->command)) return errorReply(invalid("invalid command"));
    if (command->state && playback::songObjectsWrittenSize(*command->state) > playback::kMaxStateSongBytes)
        return errorReply(invalid("playback state too large"));
    return snapshotReply(context.playbackHub.apply(currentUser(request).id, *command));
}

http::Response handleGetPlaybackStream(AppContext& context, http::Request& request) {
    PlaybackStreamOpening opening{currentUser(request).id, request.query("deviceId"),
                                  request.query("deviceName"), sessionCookieValue(request)};
    // Everything happens in the writer, which runs only for a stream the HTTP
    // layer has room for.
    return http::Response::eventStream([&context, opening = std::move(opening)](http::StreamWriter& out) {
        runPlaybackStream(context.playbackHub, context.playbackStreamShare, opening,
                          context.playbackStreamPeriods, out);
    });
}

}  // namespace auralcrate::api
