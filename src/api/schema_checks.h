// Whether the optional tables and columns of flag review exist: older
// databases may lack them, and the review routes adapt their statements.
#pragma once

#include <string>

#include "db/database.h"

namespace auralcrate::api {

// True when a table of that name exists; false on any error.
bool tableExists(db::Executor& db, const std::string& name);

// True when the table has a column of exactly that name. Answers only for the
// tables "songs", "song_flags" and "album_flags" (false at once otherwise), so
// no other name ever reaches the statement text; false when the query fails.
bool columnExists(db::Executor& db, const std::string& table, const std::string& column);

}  // namespace auralcrate::api
