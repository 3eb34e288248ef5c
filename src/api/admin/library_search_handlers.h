// The administrator's views of the catalogue for correcting it: the quick
// search of artists and albums, and the songs that have no genre at all.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/admin/library/search?q=
http::Response handleAdminLibrarySearch(AppContext& ctx, http::Request& request);
// GET /api/admin/issues/missing-genres?limit=&offset=
http::Response handleGetMissingGenreSongs(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
