// The listening area: the caller's preferences and listening modes,
// recommendations, song and artist hints, the home page, insights and the
// listen report.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerListeningRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
