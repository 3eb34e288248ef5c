// The library counts that the statistics and the status stream show.
#pragma once

#include <cstdint>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// Songs whose status is 'ready'.
Result<std::int64_t> countReadySongs(db::Executor& db);
// Files waiting for metadata.
Result<std::int64_t> countPendingFiles(db::Executor& db);

}  // namespace auralcrate::library
