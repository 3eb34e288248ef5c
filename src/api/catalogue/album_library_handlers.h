// The personal library: the albums a user keeps, and the whole library
// (playlists and albums) in one reply.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET, POST and DELETE /api/albums/:id/library
http::Response handleGetAlbumLibraryStatus(AppContext& ctx, http::Request& request);
http::Response handleAddAlbumToLibrary(AppContext& ctx, http::Request& request);
http::Response handleRemoveAlbumFromLibrary(AppContext& ctx, http::Request& request);
// GET /api/library/collections
http::Response handleGetLibraryCollections(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
