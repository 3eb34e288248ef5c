// The public server information route.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

// GET /info; public, touches no database.
void registerInfoRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
