// The ingest pass: every audio file below the unprocessed directory becomes a
// song, a pending file or a skipped duplicate.
#pragma once

#include <optional>

#include "db/database.h"
#include "ingest/file_pipeline.h"
#include "ingest/settings.h"
#include "jobs/single_run_guard.h"
#include "jobs/status_hub.h"
#include "support/result.h"

namespace auralcrate::ingest {

// Runs ingest passes, one at a time. Start-up makes one for the process and
// hands it to the routes that start passes.
class Ingestor {
public:
    Ingestor(db::Database& db, jobs::JobStatusHub& status, jobs::SingleRunGuard& guard,
             metadata::ServiceOptions services = {}, library::InsertRetry retry = {});

    // One pass with the given settings; returns when every file was handled.
    // Fails at once with "processing already running" while another pass runs,
    // and with the cause when a directory cannot be created or the walk fails.
    // Failures of single files only count in the status.
    // Runs on the given hold of this ingestor's guard, or takes one itself.
    Status process(const ProcessSettings& settings,
                   std::optional<jobs::SingleRunGuard::Hold> hold = std::nullopt);

    // Whether a pass is under way.
    bool running() const { return guard_.running(); }

private:
    Status runPass(const ProcessSettings& settings);

    db::Database& db_;
    jobs::JobStatusHub& status_;
    metadata::ServiceOptions services_;
    library::InsertRetry retry_;
    jobs::SingleRunGuard& guard_;
};

}  // namespace auralcrate::ingest
