// Numbered schema and data changes, applied once each and recorded in
// schema_migrations, every one in its own transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::db::migrations {

struct Migration {
    int version = 0;          // 1 and up; 0 or below is never applied
    std::string description;  // logged when applied
    // Performs the change inside the open transaction it is given.
    std::function<Status(Executor& tx)> up;
};

// The eleven migrations in version order, built once on first use.
const std::vector<Migration>& all();

// The highest version of the list: a database that records a higher one was
// written by a newer version of the program.
std::int64_t highestKnownVersion();

// Refuses the database at path when its schema_migrations records a version
// above highestKnownVersion(). It only reads, on a connection of its own, so a
// refused file stays exactly as the newer version left it. A file that does
// not exist yet (or one in memory) passes.
Status refuseNewerDatabase(const std::string& path);

// Applies every migration of the list that schema_migrations does not record
// yet, in version order. A failure stops the run; earlier ones stay applied.
Status run(Database& database);
Status run(Database& database, const std::vector<Migration>& list, const Clock& clock);

}  // namespace auralcrate::db::migrations
