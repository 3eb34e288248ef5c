// The catalogue routes for signed-in users: songs, autoplay, search and its
// history, audio and covers, albums, artists and recently played albums.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerCatalogueRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
