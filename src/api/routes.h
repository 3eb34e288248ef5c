// The API route table.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

// Registers the route table: the public "/api" routes, then the
// authentication middleware on "/api" and the signed-in routes, then the
// "/api/admin" group guarded by authentication again and the administrator
// check. Routes and middlewares match in registration order.
void registerRoutes(http::Router& router, AppContext& context);

}  // namespace auralcrate::api
