// The hint routes: the caller's song and artist hints, and changes to them.
// Every change drops the caller's cached recommendation list.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/recommend/hints: {"songHints": [...], "artistHints": [...]}.
http::Response handleGetRecommendationHints(AppContext& ctx, http::Request& request);

// PUT /api/recommend/hints/song/:id with {"action": "more" | "less" | "clear"}
// (case and surrounding blanks ignored); the song's primary artist's
// inferred dislike is refreshed and answered as "artistHint" (null without
// one or when the refresh fails).
http::Response handleUpdateSongHint(AppContext& ctx, http::Request& request);

// PUT /api/recommend/hints/artist/:id with {"action": "less" | "clear"}; the
// artist's hint status is answered as "status", as far as the refresh got.
http::Response handleUpdateArtistHint(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
