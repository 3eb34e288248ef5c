// The administrator routes: settings, statistics, the long jobs and their
// status stream, the pending files.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

// Registers on the "/api/admin" group, whose guards the route table attaches.
void registerAdminRoutes(http::Group& admin, AppContext& context);

}  // namespace auralcrate::api
