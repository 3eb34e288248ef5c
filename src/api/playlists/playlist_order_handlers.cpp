/*
 * Moves a playlist within the caller's order and sets or clears its pin. Both handlers take the
 * same steps in the same order: the path id, the guard, the body and then the write, and the first
 * failure is the reply. A playlist the guard refuses therefore gets that error whatever its body
 * holds.
 */
#include "api/error_reply.h"
#include "api/middleware.h"
#include "api/path_params.h"
#include "api/playlists/playlist_bodies.h"
#include "api/playlists/playlist_handlers.h"
#include "playlists/mutable_guard.h"
#include "playlists/playlist_order.h"

namespace auralcrate::api {
namespace {

http::Response success() {
    return http::Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace

http::Response handleReorderPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    const std::string playlistId = decodedParam(request, "id");
    if (playlistId.empty()) return errorReply(invalid("invalid playlist id"));
    if (auto writable = playlists::ensurePlaylistMutable(ctx.db, userId, playlistId); !writable)
        return errorReply(writable.error());
    auto move = readPlaylistMove(request);
    if (!move) return errorReply(invalid("invalid body"));
    // Tests whether a position was sent, not its value: {"newPosition": 0} passes, as does a
    // direction alone, while {} is refused. When both are sent, reorderPlaylist receives both.
    if (!move->newPosition && move->direction.empty()) return errorReply(invalid("newPosition is required"));
    if (auto moved = playlists::reorderPlaylist(ctx.db, userId, playlistId, *move); !moved)
        return errorReply(moved.error());
    return success();
}

http::Response handlePinPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    const std::string playlistId = decodedParam(request, "id");
    if (playlistId.empty()) return errorReply(invalid("invalid playlist id"));
    if (auto writable = playlists::ensurePlaylistMutable(ctx.db, userId, playlistId); !writable)
        return errorReply(writable.error());
    auto pinned = readPinned(request);
    // Tests the optional, not the flag inside it: a false flag is a valid request and goes on to
    // pinPlaylist, as does {}, which reads as false.
    if (!pinned) return errorReply(invalid("invalid body"));
    if (auto done = playlists::pinPlaylist(ctx.db, userId, playlistId, *pinned, ctx.clock.nowSeconds());
        !done)
        return errorReply(done.error());
    return success();
}

}  // namespace auralcrate::api
