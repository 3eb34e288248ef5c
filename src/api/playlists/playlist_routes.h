// The playlist routes in their table order.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api::playlists {

void registerPlaylistRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api::playlists
