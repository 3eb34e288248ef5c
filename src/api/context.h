// Everything a handler may need, created once at start-up and handed to the
// route table. Fields are references to process-wide state owned by the
// application object.
#pragma once

#include <memory>

#include "api/admin/dir_size.h"
#include "api/admin/status_stream_periods.h"
#include "api/playback/playback_stream_periods.h"
#include "auth/accounts.h"
#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/database.h"
#include "ingest/pass.h"
#include "jobs/single_run_guard.h"
#include "jobs/status_hub.h"
#include "jobs/storage_meter.h"
#include "jobs/task_runner.h"
#include "maintenance/enrich.h"
#include "playback/hub.h"
#include "recommend/listening_modes.h"
#include "recommend/random_source.h"
#include "support/clock.h"

namespace auralcrate::api {

struct AppContext {
    db::Database& db;
    config::SettingsStore& settings;
    cache::Cache& cache;
    auth::Accounts& accounts;
    const Clock& clock;
    jobs::JobStatusHub& jobStatus;
    // The single-run flags of enrichment and loudness analysis; the routes take them.
    jobs::JobGuards& jobGuards;
    // The ingest pass and the single-run flag its route takes before it starts one.
    ingest::Ingestor& ingestor;
    jobs::SingleRunGuard& ingestGuard;
    // The background tasks of the job triggers; waited for when the application ends.
    jobs::JobTasks& jobTasks;
    StatusStreamPeriods statusStreamPeriods = {};
    // Where the enrichment job's metadata clients connect (tests point them at fakes).
    maintenance::EnrichServices enrichServices = {};
    // The users' shared playback sessions, their devices and open streams.
    playback::PlaybackHub& playbackHub;
    PlaybackStreamPeriods playbackStreamPeriods = {};
    // The recommender's process-wide random source (tests inject a fixed one)
    // and the listening-mode presets, both created before start-up by the
    // application; contexts built without them share one of each.
    recommend::RandomSource& random = recommend::sharedRandomSource();
    const recommend::ListeningModePresets& listeningModes = recommend::sharedListeningModes();
    // The one walk of the processed folder that every status stream and the
    // statistics route share (tests put in a meter that counts its walks).
    std::shared_ptr<jobs::StorageMeter> storageMeter = std::make_shared<jobs::StorageMeter>(calculateDirSize);
};

}  // namespace auralcrate::api
