// Everything a handler may need, created once at start-up and handed to the
// route table. Fields are references to process-wide state; app::AppServices
// builds the context for the application and the tests alike.
#pragma once

#include <memory>

#include "api/admin/dir_size.h"
#include "api/admin/status_stream_periods.h"
#include "api/playback/playback_stream_periods.h"
#include "api/stream_share.h"
#include "auth/accounts.h"
#include "auth/device_marks.h"
#include "auth/sign_in_throttle.h"
#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/database.h"
#include "foryou/home_playlists.h"
#include "ingest/pass.h"
#include "jobs/job_runtime.h"
#include "jobs/storage_meter.h"
#include "library/song_search_index.h"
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
    // The jobs' status hub, their single-run guards (the routes take them
    // before they start a job) and the background tasks they run on.
    jobs::JobRuntime& jobRuntime;
    // The ingest pass; it runs on jobRuntime.guards.ingest.
    ingest::Ingestor& ingestor;
    StatusStreamPeriods statusStreamPeriods = {};
    // Where the enrichment job's metadata clients connect (tests point them at fakes).
    metadata::ServiceOptions enrichServices = {};
    // The users' shared playback sessions, their devices and open streams.
    playback::PlaybackHub& playbackHub;
    PlaybackStreamPeriods playbackStreamPeriods = {};
    // Each user's share of the open playback and process-status streams.
    StreamShare& playbackStreamShare;
    StreamShare& statusStreamShare;
    // The recommender's process-wide random source (tests inject a fixed one)
    // and the listening-mode presets, both created before start-up by the
    // application; contexts built without them share one of each.
    recommend::RandomSource& random = recommend::sharedRandomSource();
    const recommend::ListeningModePresets& listeningModes = recommend::sharedListeningModes();
    // One background For You regeneration at a time per user.
    foryou::RefreshLocks& forYouRefreshLocks;
    // Whether the search may find its candidates in the full-text index.
    library::SongSearchIndex& songSearchIndex;
    // The one walk of the processed folder that every status stream and the
    // statistics route share (tests put in a meter that counts its walks).
    std::shared_ptr<jobs::StorageMeter> storageMeter = std::make_shared<jobs::StorageMeter>(calculateDirSize);
    // The failed sign-ins of each account and address, which slow guessing down.
    auth::SignInThrottle& signInThrottle;
    // The marks of browsers that have signed in, which the slow-down counts apart.
    auth::DeviceMarks& deviceMarks;
};

}  // namespace auralcrate::api
