#include "api/info/info_routes.h"

#include "api/info/info_handlers.h"

namespace auralcrate::api {

void registerInfoRoutes(http::Group& api, AppContext&) {
    api.get("/info", handleGetInfo);
}

}  // namespace auralcrate::api
