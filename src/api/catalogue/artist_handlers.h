// GET /api/artists/:artist: the page of an artist text, named by an artist
// row's id or by the text itself.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// The ready songs whose artist text is the page's name (by album, title), the
// albums of that album artist, and the artist row's id, image and genres
// when one is known.
http::Response handleGetArtist(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
