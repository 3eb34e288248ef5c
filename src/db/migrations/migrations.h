// Numbered schema and data changes, applied once each and recorded in
// schema_migrations, every one in its own transaction.
#pragma once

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

// Applies every migration of the list that schema_migrations does not record
// yet, in version order. A failure stops the run; earlier ones stay applied.
Status run(Database& database);
Status run(Database& database, const std::vector<Migration>& list, const Clock& clock);

}  // namespace auralcrate::db::migrations
