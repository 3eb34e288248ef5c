// The administrator's corrections of one song: its genres, and its title,
// artist and album.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// POST /api/admin/songs/:id/genres, body {"genres": [texts]}.
http::Response handleAdminUpdateSongGenres(AppContext& ctx, http::Request& request);
// POST /api/admin/songs/:id/metadata, body {"title", "artistId", "artistName",
// "albumId", "albumName"}.
http::Response handleAdminUpdateSongMetadata(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
