/*
 * Ties each playlist path and method to its handler and to a limit for its body. The router takes
 * the first route that matches, so the order of the calls is part of the behaviour. The song
 * handlers look up "id" and "songId" by these names, so a renamed path part needs the same change
 * there.
 */
#include "api/playlists/playlists_routes.h"

#include "api/body_limits.h"
#include "api/playlists/playlist_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

// The liked-songs routes come before the routes with a playlist id, so the
// word "liked" is never read as one.
void registerPlaylistsRoutes(http::Group& api, AppContext& context) {
    api.get("/playlists", kNoBody, bind(context, handleGetPlaylists));
    api.post("/playlists", kSongIdListBody, bind(context, handleCreatePlaylist));
    // Below "/playlists/:id/songs" this row would never be reached: a POST to
    // /playlists/liked/songs would match there with the id "liked".
    api.post("/playlists/liked/songs", kSmallJsonBody, bind(context, handleAddSongToLikedPlaylist));
    api.del("/playlists/liked/songs/:songId", kNoBody, bind(context, handleRemoveSongFromLikedPlaylist));
    api.get("/playlists/:id", kNoBody, bind(context, handleGetPlaylist));
    api.put("/playlists/:id", kSmallJsonBody, bind(context, handleUpdatePlaylist));
    api.put("/playlists/:id/reorder", kSmallJsonBody, bind(context, handleReorderPlaylist));
    api.put("/playlists/:id/pin", kSmallJsonBody, bind(context, handlePinPlaylist));
    api.del("/playlists/:id", kNoBody, bind(context, handleDeletePlaylist));
    api.post("/playlists/:id/songs", kSmallJsonBody, bind(context, handleAddSongToPlaylist));
    api.post("/playlists/:id/copy", kSmallJsonBody, bind(context, handleCopyPlaylist));
    api.post("/playlists/:id/songs/batch", kSongIdListBody, bind(context, handleAddSongsToPlaylistBatch));
    api.del("/playlists/:id/songs/:songId", kNoBody, bind(context, handleRemoveSongFromPlaylist));
    // Moves one song; "/playlists/:id/reorder" has one path part fewer and goes to another
    // handler.
    api.put("/playlists/:id/songs/reorder", kSmallJsonBody, bind(context, handleMoveSongInPlaylist));
    api.post("/playlists/:id/played", kNoBody, bind(context, handleMarkPlaylistPlayed));
}

}  // namespace auralcrate::api
