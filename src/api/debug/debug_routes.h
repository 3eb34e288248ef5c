// The signed-in route over which clients report their errors.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerDebugRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
