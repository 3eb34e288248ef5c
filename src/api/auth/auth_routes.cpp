#include "api/auth/auth_routes.h"

#include "api/auth/auth_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

void registerPublicAuthRoutes(http::Group& api, AppContext& context) {
    api.post("/auth/register", bind(context, handleRegister));
    api.post("/auth/login", bind(context, handleLogin));
    api.post("/auth/logout", bind(context, handleLogout));
    api.get("/auth/me", bind(context, handleGetAuthMe));
    api.get("/auth/status", bind(context, handleGetAuthStatus));
}

void registerAuthRoutes(http::Group& api, AppContext& context) {
    api.get("/auth/refresh", bind(context, handleRefreshAuth));
}

}  // namespace auralcrate::api
