// The caller's recent search queries and the songs picked from search results.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/search/history: {"queries": the 12 most recently used,
// "songs": the 20 most recently picked songs that are still ready}.
http::Response handleGetSearchHistory(AppContext& ctx, http::Request& request);

// POST /api/search/history {"query"}: white-space runs become one blank, cut to
// 200 code points; a new query counts 1, a repeated one is raised by 1.
http::Response handlePostSearchHistory(AppContext& ctx, http::Request& request);

// POST /api/search/history/song {"songId"}: the id as sent; an unknown song is
// refused by the foreign key.
http::Response handlePostSearchHistorySong(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
