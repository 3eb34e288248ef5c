// Shared by the migrations that move legacy comma-separated genre columns into
// genre links.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db::migrations {

// The id of the genre with this exact name, inserting it first when missing.
Result<std::string> ensureGenreId(Executor& tx, const std::string& name);

// The comma-separated pieces of a legacy column value, trimmed, empty ones dropped.
std::vector<std::string> splitLegacyGenres(const std::string& value);

}  // namespace auralcrate::db::migrations
