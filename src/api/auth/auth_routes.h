// The account routes, in two parts: the public ones answer before the
// authentication middleware, the session refresh after it.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

// POST register, login, logout; GET me, status (all under "/auth").
void registerPublicAuthRoutes(http::Group& api, AppContext& context);

// GET /auth/refresh, for signed-in users.
void registerAuthRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
