// Problem reports (flags) that signed-in users raise on songs and albums.
// Administrators review them in the admin area.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// POST /api/songs/:id/flag and POST /api/albums/:id/flag, body
// {"flagType", "reason"}: a pending flag, one per item and type at a time.
// The "allowUserFlags" setting can keep them to administrators.
http::Response handleFlagSong(AppContext& ctx, http::Request& request);
http::Response handleFlagAlbum(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
