#include "api/routes.h"

#include "api/auth_handlers.h"
#include "api/middleware.h"

namespace auralcrate::api {
namespace {

// Binds a handler of the form (context, request) to the context.
http::Handler bind(AppContext& context, http::Response (*handler)(AppContext&, http::Request&)) {
    return [&context, handler](http::Request& request) { return handler(context, request); };
}

}  // namespace

void registerRoutes(http::Router& router, AppContext& context) {
    http::Group api(router, "/api");

    // Public routes.
    api.post("/auth/register", bind(context, handleRegister));
    api.post("/auth/login", bind(context, handleLogin));
    api.post("/auth/logout", bind(context, handleLogout));
    api.get("/auth/me", bind(context, handleAuthMe));
    api.get("/auth/status", bind(context, handleAuthStatus));

    // Everything below needs a signed-in user, also paths without a route.
    api.use(authMiddleware(context));
    api.get("/auth/refresh", bind(context, handleAuthRefresh));

    http::Group admin = api.group("/admin");
    admin.use(authMiddleware(context));
    admin.use(adminMiddleware());
}

}  // namespace auralcrate::api
