// The playlist routes: the caller's playlists, one playlist page by page, its
// songs, and the order and pins of the caller's playlists. Every statement
// filters on the caller, so another user's playlist answers as unknown.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/playlists
http::Response handleGetPlaylists(AppContext& ctx, http::Request& request);
// POST /api/playlists
http::Response handleCreatePlaylist(AppContext& ctx, http::Request& request);
// GET /api/playlists/:id: "offset", "limit" (1..100) and "includeLufs"
http::Response handleGetPlaylist(AppContext& ctx, http::Request& request);
// PUT /api/playlists/:id
http::Response handleUpdatePlaylist(AppContext& ctx, http::Request& request);
// DELETE /api/playlists/:id
http::Response handleDeletePlaylist(AppContext& ctx, http::Request& request);
// POST /api/playlists/:id/copy
http::Response handleCopyPlaylist(AppContext& ctx, http::Request& request);
// POST /api/playlists/:id/played
http::Response handleMarkPlaylistPlayed(AppContext& ctx, http::Request& request);

// POST /api/playlists/liked/songs and DELETE /api/playlists/liked/songs/:songId
http::Response handleAddSongToLikedPlaylist(AppContext& ctx, http::Request& request);
http::Response handleRemoveSongFromLikedPlaylist(AppContext& ctx, http::Request& request);
// POST /api/playlists/:id/songs, POST /api/playlists/:id/songs/batch,
// DELETE /api/playlists/:id/songs/:songId, PUT /api/playlists/:id/songs/reorder
http::Response handleAddSongToPlaylist(AppContext& ctx, http::Request& request);
http::Response handleAddSongsToPlaylistBatch(AppContext& ctx, http::Request& request);
http::Response handleRemoveSongFromPlaylist(AppContext& ctx, http::Request& request);
http::Response handleMoveSongInPlaylist(AppContext& ctx, http::Request& request);

// PUT /api/playlists/:id/reorder and PUT /api/playlists/:id/pin
http::Response handleReorderPlaylist(AppContext& ctx, http::Request& request);
http::Response handlePinPlaylist(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
