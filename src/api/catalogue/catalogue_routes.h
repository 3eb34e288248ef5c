// The catalogue routes for signed-in users: songs, autoplay, audio and covers.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerCatalogueRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
