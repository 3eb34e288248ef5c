// The playlist routes in their table order.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerPlaylistsRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
