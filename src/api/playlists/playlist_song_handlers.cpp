/*
 * Answers the requests that add, remove or move songs in a playlist. Each handler finds the user
 * and the playlist id, passes the refusal checks, then hands the change to the playlists functions
 * with ctx.db and turns a failure into an error reply. Adding or removing one song goes through
 * addSong and removeSong; the liked-songs variants differ only in where the playlist id comes
 * from. The first failed check answers the request, so later steps can count on the earlier ones.
 */
#include "api/error_reply.h"
#include "api/middleware.h"
#include "api/path_params.h"
#include "api/playlists/playlist_bodies.h"
#include "api/playlists/playlist_handlers.h"
#include "auth/liked_playlist.h"
#include "playlists/mutable_guard.h"
#include "playlists/playlist_songs.h"

namespace auralcrate::api {
namespace {

constexpr const char* kInvalidPlaylistId = "invalid playlist id";
constexpr const char* kInvalidBody = "invalid body";

http::Response success() {
    return http::Response::json(200, nlohmann::json{{"success", true}});
}

// Every change starts the same way: an id, then the read-only check of
// generated playlists before anything else is read.
std::optional<http::Response> refuseChange(AppContext& ctx, const std::string& userId,
                                           const std::string& playlistId) {
    // An empty id gets its own message here and never reaches the database check below.
    if (playlistId.empty()) return errorReply(invalid(kInvalidPlaylistId));
    if (auto writable = playlists::ensurePlaylistMutable(ctx.db, userId, playlistId); !writable)
        return errorReply(writable.error());
    // Empty means go on; a value is the finished reply, which callers return as it stands.
    return std::nullopt;
}

http::Response addSong(AppContext& ctx, http::Request& request, const std::string& userId,
                       const std::string& playlistId) {
    if (auto refused = refuseChange(ctx, userId, playlistId)) return *refused;
    // The body is read only after refuseChange has passed, so a read-only playlist with a broken
    // body gets the read-only error.
    auto songId = readSongId(request);
    if (!songId) return errorReply(invalid(kInvalidBody));
    if (auto added =
            playlists::addSongToPlaylist(ctx.db, userId, playlistId, *songId, ctx.clock.nowSeconds());
        !added)
        return errorReply(added.error());
    return success();
}

http::Response removeSong(AppContext& ctx, const std::string& userId, const std::string& playlistId,
                          const std::string& songId) {
    if (playlistId.empty()) return errorReply(invalid(kInvalidPlaylistId));
    // Both ids are given by the caller, so there is no body to read. An empty song id answers
    // before the read-only check, while a bad body in addSong answers after it.
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    if (auto refused = refuseChange(ctx, userId, playlistId)) return *refused;
    if (auto removed = playlists::removeSongFromPlaylist(ctx.db, userId, playlistId, songId); !removed)
        return errorReply(removed.error());
    return success();
}

}  // namespace

http::Response handleAddSongToPlaylist(AppContext& ctx, http::Request& request) {
    return addSong(ctx, request, currentUser(request).id, decodedParam(request, "id"));
}

http::Response handleAddSongToLikedPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    // The value is the playlist id that addSong needs, so a failure answers the request with the
    // body still unread.
    auto liked = auth::ensureLikedPlaylist(ctx.db, userId, ctx.clock.nowSeconds());
    if (!liked) return errorReply(liked.error());
    return addSong(ctx, request, userId, *liked);
}

http::Response handleAddSongsToPlaylistBatch(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    const std::string playlistId = decodedParam(request, "id");
    if (auto refused = refuseChange(ctx, userId, playlistId)) return *refused;
    auto songIds = readSongIds(request);
    if (!songIds) return errorReply(invalid(kInvalidBody));
    // An unreadable body and a readable but empty list get different messages; past this line the
    // batch holds at least one id.
    if (songIds->empty()) return errorReply(invalid("songIds must be provided"));
    auto added =
        playlists::addSongsToPlaylistBatch(ctx.db, userId, playlistId, *songIds, ctx.clock.nowSeconds());
    if (!added) return errorReply(added.error());
    return http::Response::json(200, nlohmann::json{{"success", true}, {"added", *added}});
}

http::Response handleRemoveSongFromPlaylist(AppContext& ctx, http::Request& request) {
    return removeSong(ctx, currentUser(request).id, decodedParam(request, "id"),
                      decodedParam(request, "songId"));
}

http::Response handleRemoveSongFromLikedPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    auto liked = auth::ensureLikedPlaylist(ctx.db, userId, ctx.clock.nowSeconds());
    if (!liked) return errorReply(liked.error());
    return removeSong(ctx, userId, *liked, decodedParam(request, "songId"));
}

http::Response handleMoveSongInPlaylist(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    const std::string playlistId = decodedParam(request, "id");
    if (auto refused = refuseChange(ctx, userId, playlistId)) return *refused;
    auto move = readSongMove(request);
    if (!move) return errorReply(invalid(kInvalidBody));
    if (move->songId.empty()) return errorReply(invalid("songId is required"));
    // The lowest position is 0, so 0 passes and -1 is refused. No upper limit is checked here: a
    // large value goes on to moveSongInPlaylist unchanged.
    if (move->newPosition < 0) return errorReply(invalid("newPosition must be >= 0"));
    if (auto moved = playlists::moveSongInPlaylist(ctx.db, userId, playlistId, move->songId,
                                                   move->newPosition, ctx.clock.nowSeconds());
        !moved)
        return errorReply(moved.error());
    return success();
}

}  // namespace auralcrate::api
