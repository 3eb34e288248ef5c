#include "api/middleware.h"
#include "api/playlists/error_reply.h"
#include "api/playlists/path_ids.h"
#include "api/playlists/playlist_bodies.h"
#include "api/playlists/playlist_handlers.h"
#include "playlists/mutable_guard.h"
#include "playlists/playlist_order.h"

namespace auralcrate::api::playlists {
namespace {

namespace domain = ::auralcrate::playlists;

http::Response success() {
    return http::Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace

http::Response handleReorderPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    const std::string playlistId = pathId(request, "id");
    if (playlistId.empty()) return http::Response::jsonError(400, "invalid playlist id");
    if (auto writable = domain::ensurePlaylistMutable(ctx.db, userId, playlistId); !writable)
        return errorReply(writable.error());
    auto move = readPlaylistMove(request);
    if (!move) return http::Response::jsonError(400, "invalid body");
    if (!move->newPosition && move->direction.empty())
        return http::Response::jsonError(400, "newPosition is required");
    if (auto moved = domain::reorderPlaylist(ctx.db, userId, playlistId, *move); !moved)
        return errorReply(moved.error());
    return success();
}

http::Response handlePinPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    const std::string playlistId = pathId(request, "id");
    if (playlistId.empty()) return http::Response::jsonError(400, "invalid playlist id");
    if (auto writable = domain::ensurePlaylistMutable(ctx.db, userId, playlistId); !writable)
        return errorReply(writable.error());
    auto pinned = readPinned(request);
    if (!pinned) return http::Response::jsonError(400, "invalid body");
    if (auto done = domain::pinPlaylist(ctx.db, userId, playlistId, *pinned, ctx.clock.nowSeconds()); !done)
        return errorReply(done.error());
    return success();
}

}  // namespace auralcrate::api::playlists
