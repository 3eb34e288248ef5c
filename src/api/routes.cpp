#include "api/routes.h"

#include "api/auth_handlers.h"
#include "api/info_handlers.h"
#include "api/middleware.h"

namespace auralcrate::api {
namespace {

// Binds a handler of the form (context, request) to the context.
http::Handler bind(AppContext& context, http::Response (*handler)(AppContext&, http::Request&)) {
    return [&context, handler](http::Request& request) { return handler(context, request); };
}

}  // namespace

// Order matters: routes and middlewares match in registration order and the
// first matching route answers. Add each route on its own line, in table order.
void registerRoutes(http::Router& router, AppContext& context) {
    http::Group api(router, "/api");

    // Public routes: they answer before the authentication middleware is reached.
    api.post("/auth/register", bind(context, handleRegister));
    api.post("/auth/login", bind(context, handleLogin));
    api.post("/auth/logout", bind(context, handleLogout));
    api.get("/auth/me", bind(context, handleAuthMe));
    api.get("/auth/status", bind(context, handleAuthStatus));
    api.get("/info", handleGetInfo);

    // Every path that begins with "/api" (a plain text prefix) passes the
    // authentication middleware from here on, whether or not a route exists.
    api.use(authMiddleware(context));

    // Routes of signed-in users.
    api.get("/auth/refresh", bind(context, handleAuthRefresh));

    // Administrator routes: the group's prefix carries the authentication
    // middleware a second time, then the administrator check.
    http::Group admin = api.group("/admin");
    admin.use(authMiddleware(context));
    admin.use(adminMiddleware());
}

}  // namespace auralcrate::api
