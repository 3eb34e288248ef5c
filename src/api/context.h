// Everything a handler may need, created once at start-up and handed to the
// route table. Fields are references to process-wide state owned by the
// application object.
#pragma once

#include "api/job_tasks.h"
#include "api/status_stream_periods.h"
#include "auth/accounts.h"
#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/database.h"
#include "processor/enrich.h"
#include "processor/process.h"
#include "processor/single_run_guard.h"
#include "processor/status.h"
#include "support/clock.h"

namespace auralcrate::api {

struct AppContext {
    db::Database& db;
    config::SettingsStore& settings;
    cache::Cache& cache;
    auth::Accounts& accounts;
    const Clock& clock;
    processor::JobStatusHub& jobStatus;
    // The single-run flags of enrichment and loudness analysis; the routes take them.
    processor::JobGuards& jobGuards;
    // The ingest pass and the single-run flag its route takes before it starts one.
    processor::Ingestor& ingestor;
    processor::SingleRunGuard& ingestGuard;
    // The background tasks of the job triggers; waited for when the application ends.
    JobTasks& jobTasks;
    StatusStreamPeriods statusStreamPeriods = {};
    // Where the enrichment job's metadata clients connect (tests point them at fakes).
    processor::EnrichServices enrichServices = {};
};

}  // namespace auralcrate::api
