// The listen report the player posts when a song ends or is left.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// POST /api/listen: {"recorded": true}; 400 "invalid request" for a body that
// does not parse or has wrong types, 400 "invalid song id" for a blank id,
// 404 "song not found" unless the song is ready, 500 "failed to record" when
// the listen could not be written.
http::Response handleRecordListen(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
