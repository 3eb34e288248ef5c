// The catalogue's album routes: the paged album list and one album's page.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "db/database.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/albums: "limit" and "offset" as GET /api/songs reads them.
http::Response handleGetAlbums(AppContext& ctx, http::Request& request);
// One page of album cards by name (albums without ready songs included) and
// the number of all albums.
http::Response getAlbums(db::Executor& db, std::int64_t limit, std::int64_t offset);

// GET /api/albums/:album: the album's ready songs by artist and title, the
// artist shown for the page ("Various Artists" for several) and the album name.
http::Response handleGetAlbumSongs(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
