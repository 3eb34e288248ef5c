// The listening area: song and artist hints and the listen report.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerListeningRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
