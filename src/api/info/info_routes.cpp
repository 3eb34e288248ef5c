#include "api/info/info_routes.h"

#include "api/body_limits.h"
#include "api/info/info_handlers.h"

namespace auralcrate::api {

void registerInfoRoutes(http::Group& api, AppContext&) {
    // No database, no body: it is answered on the thread that read it.
    api.get("/info", kNoBody, handleGetInfo, http::Waits::Never);
}

}  // namespace auralcrate::api
