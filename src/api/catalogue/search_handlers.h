// GET /api/search: songs and albums by a free-text query.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// "q" trimmed of white space; empty answers {"songs": [], "albums": []}
// without a query. Otherwise up to 50 decorated songs and 20 album cards;
// either statement failing answers 500 with the storage error's text.
http::Response handleSearchSongs(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
