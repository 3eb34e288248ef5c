#include "api/routes.h"

#include "api/info_handlers.h"

namespace auralcrate::api {

// Order matters: routes and middlewares match in registration order and the
// first matching route answers. Add each route on its own line, in table order.
void registerRoutes(http::Router& router, AppContext& context) {
    (void)context;  // handed to the handlers as their rows are added
    http::Group api(router, "/api");

    // Public routes: they answer before the authentication middleware is reached.
    api.get("/info", handleGetInfo);

    // ---- Authentication middleware on the whole "/api" prefix goes here ----
    // Every path that begins with "/api" (a plain text prefix) passes it from
    // here on, whether or not a route exists for it.

    // Routes of signed-in users.

    // Administrator routes: the group's prefix carries the authentication
    // middleware a second time, then the administrator check.
    http::Group admin = api.group("/admin");
    (void)admin;
}

}  // namespace auralcrate::api
