// The playback routes of the signed-in user: the shared session, the commands
// of the user's devices and the event stream that keeps them in step.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// 200 and the caller's session (created on first use).
http::Response handleGetPlaybackSession(AppContext& context, http::Request& request);
// 200 and the session after the command; 400 "invalid request body",
// "deviceId is required", "invalid command" or "playback state too large",
// checked in that order, the first three before the hub is touched. A state
// too large is one whose song objects pass the budget, or that would make
// the session's pass it with the pending command's (the session then stays
// as it was).
http::Response handlePostPlaybackCommand(AppContext& context, http::Request& request);
// The event stream; with a "deviceId" the device is registered first, which
// the user's other streams see at once. A deviceId past its limit answers 400
// "deviceId too long"; a long deviceName is cut.
http::Response handleGetPlaybackStream(AppContext& context, http::Request& request);

}  // namespace auralcrate::api
