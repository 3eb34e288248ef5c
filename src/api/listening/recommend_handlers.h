// GET /api/recommend: recommended songs, optionally steered by a context song,
// with songs to leave out; the autoplay list when recommending fails.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// Query "count" (10 by default and below 1, at most 50), "context" (a song id)
// and "exclude" (ids separated by ","). {"songs": [...]} in recommendation
// order; 500 with the storage text when the songs cannot be read.
http::Response handleRecommend(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
