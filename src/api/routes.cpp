#include "api/routes.h"

#include "api/admin/admin_routes.h"
#include "api/auth/auth_routes.h"
#include "api/catalogue/catalogue_routes.h"
#include "api/debug/debug_routes.h"
#include "api/info/info_routes.h"
#include "api/listening/listening_routes.h"
#include "api/middleware.h"
#include "api/playback/playback_routes.h"
#include "api/playlists/playlists_routes.h"

namespace auralcrate::api {

// Order matters: routes and middlewares match in registration order and the
// first matching route answers. Areas are registered in the order their first
// row appears in the route table; paths that could match each other live in
// the same area, so the order between areas never decides a match.
void registerRoutes(http::Router& router, AppContext& context) {
    http::Group api(router, "/api");

    // Public routes: they answer before the authentication middleware is reached.
    registerPublicAuthRoutes(api, context);
    registerInfoRoutes(api, context);

    // Everything below needs a signed-in user, also paths without a route.
    api.use(authMiddleware(context));
    registerAuthRoutes(api, context);
    registerListeningRoutes(api, context);
    registerCatalogueRoutes(api, context);
    registerPlaybackRoutes(api, context);
    registerPlaylistsRoutes(api, context);
    registerDebugRoutes(api, context);

    // Administrator routes: authentication again, then the administrator check.
    http::Group admin = api.group("/admin");
    admin.use(authMiddleware(context));
    admin.use(adminMiddleware());
    registerAdminRoutes(admin, context);
}

}  // namespace auralcrate::api
