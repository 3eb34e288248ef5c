// The caller's own preferences (playback loudness options and the
// recommendation sliders, switch, mode and reset time) and the list of
// listening modes.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/user/preferences: the eight stored values (defaults without a row
// or when it cannot be read) and the server's "normalizationEnabled",
// "targetLufs" and "spotifyEnabled" settings. Never fails.
http::Response handleGetUserPreferences(AppContext& ctx, http::Request& request);

// PUT /api/user/preferences: every key present replaces its stored value (the
// sliders clamped to 0..1); answers the eight stored values.
http::Response handleUpdateUserPreferences(AppContext& ctx, http::Request& request);

// GET /api/user/listening-modes: {"modes": [...]} in the presets' order.
http::Response handleGetListeningModes(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
