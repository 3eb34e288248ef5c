// GET /api/home: the personal home page's three song sections and the
// caller's For You playlists; a due refresh of those starts on the way.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// Query "count" (12 by default, 1..24). Never an error: a failing part is
// logged and answered empty.
http::Response handleHomeSections(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
