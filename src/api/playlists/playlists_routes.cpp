#include "api/playlists/playlists_routes.h"

#include "api/playlists/playlist_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

// The liked-songs routes come before the routes with a playlist id, so the
// word "liked" is never read as one.
void registerPlaylistsRoutes(http::Group& api, AppContext& context) {
    api.get("/playlists", bind(context, handleGetPlaylists));
    api.post("/playlists", bind(context, handleCreatePlaylist));
    api.post("/playlists/liked/songs", bind(context, handleAddSongToLikedPlaylist));
    api.del("/playlists/liked/songs/:songId", bind(context, handleRemoveSongFromLikedPlaylist));
    api.get("/playlists/:id", bind(context, handleGetPlaylist));
    api.put("/playlists/:id", bind(context, handleUpdatePlaylist));
    api.put("/playlists/:id/reorder", bind(context, handleReorderPlaylist));
    api.put("/playlists/:id/pin", bind(context, handlePinPlaylist));
    api.del("/playlists/:id", bind(context, handleDeletePlaylist));
    api.post("/playlists/:id/songs", bind(context, handleAddSongToPlaylist));
    api.post("/playlists/:id/copy", bind(context, handleCopyPlaylist));
    api.post("/playlists/:id/songs/batch", bind(context, handleAddSongsToPlaylistBatch));
    api.del("/playlists/:id/songs/:songId", bind(context, handleRemoveSongFromPlaylist));
    api.put("/playlists/:id/songs/reorder", bind(context, handleMoveSongInPlaylist));
    api.post("/playlists/:id/played", bind(context, handleMarkPlaylistPlayed));
}

}  // namespace auralcrate::api
