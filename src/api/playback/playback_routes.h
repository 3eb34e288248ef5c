// The playback routes for signed-in users: the shared session, the devices'
// commands and the event stream.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

void registerPlaybackRoutes(http::Group& api, AppContext& context);

}  // namespace auralcrate::api
