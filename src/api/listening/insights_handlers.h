// GET /api/insights/overview: the figures behind a user's listening and
// recommendations in one reply, optionally narrowed to one listening mode.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// Query "mode" ("" and "all": no filter) and "count" (20 by default, 5..50;
// sizes the recommendation lists). Always 200: a failing part is logged and
// answered as [] or 0.
http::Response handleGetInsightsOverview(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
