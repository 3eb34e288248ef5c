#include "api/routes.h"

#include "api/auth_handlers.h"
#include "api/info_handlers.h"
#include "api/middleware.h"
#include "api/song_handlers.h"

namespace auralcrate::api {
namespace {

// Binds a handler of the form (context, request) to the context.
http::Handler bind(AppContext& context, http::Response (*handler)(AppContext&, http::Request&)) {
    return [&context, handler](http::Request& request) { return handler(context, request); };
}

}  // namespace

// Order matters: routes and middlewares match in registration order and the
// first matching route answers. One line per route, in table order.
void registerRoutes(http::Router& router, AppContext& context) {
    http::Group api(router, "/api");

    // Public routes: they answer before the authentication middleware is reached.
    api.post("/auth/register", bind(context, handleRegister));
    api.post("/auth/login", bind(context, handleLogin));
    api.post("/auth/logout", bind(context, handleLogout));
    api.get("/auth/me", bind(context, handleAuthMe));
    api.get("/auth/status", bind(context, handleAuthStatus));
    api.get("/info", handleGetInfo);

    // Everything below needs a signed-in user, also paths without a route.
    api.use(authMiddleware(context));
    api.get("/auth/refresh", bind(context, handleAuthRefresh));
    api.get("/songs", bind(context, handleGetSongs));
    api.get("/songs/count", bind(context, handleGetSongCount));
    api.get("/autoplay", bind(context, getAutoplaySongs));
    api.get("/stream/:id", bind(context, handleStreamSong));
    api.get("/cover/:id", bind(context, serveCover));
    api.get("/songs/:id/playlists", bind(context, handleGetSongPlaylists));

    // Administrator routes: authentication again, then the administrator check.
    http::Group admin = api.group("/admin");
    admin.use(authMiddleware(context));
    admin.use(adminMiddleware());
}

}  // namespace auralcrate::api
