// The current schema: one fixed script run at every start, so a new database
// gets every table and an older one gains the tables and indexes it lacks.
#pragma once

#include <string>
#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db {

// The 30 tables and 38 indexes, every CREATE with IF NOT EXISTS, in one
// execution (the script indexes no column that a migration adds), then the
// partial unique index of playlists when its default_type column exists
// (older databases get it from migration 2).
Status applySchema(Executor& executor);

// applySchema, then the seeding of the top genres; the first error is returned.
Status ensureSchema(Executor& executor);

// Whether a table of that name exists (an index or a view is no table).
Result<bool> tableExists(Executor& executor, const std::string& name);

// Whether the table has the column (exact, case-sensitive name).
Result<bool> columnExists(Executor& executor, const std::string& table, const std::string& column);

// The index that lets a user own at most one playlist of each default type.
inline constexpr std::string_view kPlaylistDefaultTypeIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_playlists_user_default_type "
    "ON playlists(user_id, default_type) WHERE default_type IS NOT NULL";

}  // namespace auralcrate::db
