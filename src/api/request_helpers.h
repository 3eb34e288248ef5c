// Request and schema helpers that the handlers of several areas share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/database.h"
#include "http/request.h"

namespace auralcrate::api {

// The query value name, trimmed of white space at both ends, as a base-10
// integer with an optional sign; fallback when it is absent, empty or not an
// integer. Negative values pass: callers clamp.
std::int64_t parseIntQuery(const http::Request& request, std::string_view name, std::int64_t fallback);

// True when a table of that name exists; false on any error.
bool tableExists(db::Executor& db, const std::string& name);

// True when the table has a column of exactly that name. Answers only for the
// tables "songs", "song_flags" and "album_flags" (false at once otherwise), so
// no other name ever reaches the statement text; false when the query fails.
bool columnExists(db::Executor& db, const std::string& table, const std::string& column);

}  // namespace auralcrate::api
