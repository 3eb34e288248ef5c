// The public server information route.
#pragma once

#include "http/router.h"

namespace auralcrate::api {

// GET /api/info: {"version": the server version}; touches no database.
http::Response handleGetInfo(http::Request& request);

}  // namespace auralcrate::api
