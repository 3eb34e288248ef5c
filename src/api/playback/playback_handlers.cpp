#include "api/playback/playback_handlers.h"

#include <array>
#include <memory>
#include <string>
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

// The snapshot's own text: a reply and the user's streams share one encoding.
http::Response snapshotReply(const Snapshot& snapshot) {
    http::Response response;
    response.status = 200;
    response.body = playbackReplyJson(snapshot);
    response.setHeader("Content-Type", "application/json");
    return response;
}

// A state the server does not keep is answered 413 whichever bound it
// passed: its own budget, the store all users share, or (from the HTTP layer,
// before the body is read) the route's body limit. The music plays on on the
// device that sent it, which the client says beside the player.
http::Response stateNotStored(std::string text) {
    http::Response response = errorReply(invalid(std::move(text)));
    response.status = 413;
    return response;
}

}  // namespace

http::Response handleGetPlaybackSession(AppContext& context, http::Request& request) {
    return snapshotReply(context.playbackHub.getSession(currentUser(request).id));
}

http::Response handlePostPlaybackCommand(AppContext& context, http::Request& request) {
    if (!isJsonContentType(request.header("Content-Type")))
        return errorReply(invalid("invalid request body"));
    auto command = playback::readPlaybackCommandRequest(request.body);
    if (!command) return errorReply(invalid("invalid request body"));
    if (command->deviceId.empty()) return errorReply(invalid("deviceId is required"));
    if (!isCommandWord(command->command)) return errorReply(invalid("invalid command"));
    // The hub refuses a state past its budget (the session's, with what it
    // keeps already) or past the room of the store, and hears the device
    // all the same.
    const auto applied = context.playbackHub.applyCommand(currentUser(request).id, *command);
    switch (applied.refusal) {
        case playback::CommandRefusal::None:
            return snapshotReply(applied.snapshot);
        case playback::CommandRefusal::StateTooLarge:
            return stateNotStored("playback state too large");
        case playback::CommandRefusal::StorageFull:
            return stateNotStored("playback state not stored: the server's playback storage is full");
    }
    return stateNotStored("playback state too large");
}

http::Response handleGetPlaybackStream(AppContext& context, http::Request& request) {
    PlaybackStreamOpening opening{currentUser(request).id, request.query("deviceId"),
                                  playback::boundedDeviceName(request.query("deviceName")),
                                  sessionCookieValue(request)};
    if (opening.deviceId.size() > playback::kMaxDeviceIdBytes)
        return errorReply(invalid("deviceId too long"));
    // Everything happens in the source, which is opened only for a stream the
    // HTTP layer has room for.
    return http::Response::eventStream(std::make_shared<PlaybackStream>(
        context.playbackHub, context.playbackStreamShare, std::move(opening), context.playbackStreamPeriods));
}

}  // namespace auralcrate::api
