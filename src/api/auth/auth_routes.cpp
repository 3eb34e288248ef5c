/*
 * Binds each account path to its handler and body limit. The routes come in two groups because the
 * authentication middleware has to sit between them; only register and login take a JSON body, so
 * the others use kNoBody.
 */
#include "api/auth/auth_routes.h"

#include "api/auth/auth_handlers.h"
#include "api/body_limits.h"
#include "api/route_binding.h"

namespace auralcrate::api {

void registerPublicAuthRoutes(http::Group& api, AppContext& context) {
    api.post("/auth/register", kSmallJsonBody, bind(context, handleRegister));
    api.post("/auth/login", kSmallJsonBody, bind(context, handleLogin));
    api.post("/auth/logout", kNoBody, bind(context, handleLogout));
    api.get("/auth/me", kNoBody, bind(context, handleGetAuthMe));
    api.get("/auth/status", kNoBody, bind(context, handleGetAuthStatus));
}

void registerAuthRoutes(http::Group& api, AppContext& context) {
    api.get("/auth/refresh", kNoBody, bind(context, handleRefreshAuth));
}

}  // namespace auralcrate::api
