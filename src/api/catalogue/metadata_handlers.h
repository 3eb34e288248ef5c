// Corrections of the catalogue that every signed-in user may make: a song's
// title and album, an album's name and cover song. Songs and albums of any
// status can be edited.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// PUT /api/songs/:id/metadata, body {"title", "album"}: the song moves to the
// album of that name, which is created for the song's artist when no album
// has the name yet.
http::Response handleUpdateSongMetadata(AppContext& ctx, http::Request& request);

// PUT /api/albums/:id/metadata, body {"name", "coverSongId", "removeCover"}:
// a rename also rewrites the album text of the album's songs.
http::Response handleUpdateAlbumMetadata(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
