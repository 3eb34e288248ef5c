// The library counts that the statistics and the status stream show.
#pragma once

#include <cstdint>

#include "db/database.h"
#include "jobs/status_hub.h"
#include "support/result.h"

namespace auralcrate::library {

// Songs whose status is 'ready'.
Result<std::int64_t> countReadySongs(db::Executor& db);
// Files waiting for metadata.
Result<std::int64_t> countPendingFiles(db::Executor& db);

// Files of the running ingest pass not yet handled; 0 while no pass runs.
inline std::int64_t processingCount(const jobs::ProcessStatus& status) {
    return status.running ? status.total - status.processed - status.failed : 0;
}

}  // namespace auralcrate::library
