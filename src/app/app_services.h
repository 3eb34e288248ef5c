// The one builder of the handlers' world over an open database: the settings
// store, the accounts, the job runtime, the ingest pass, the playback hub, the
// recommender's presets and random source, the search index's state, and the
// AppContext that hands them out. The application and the test fixtures build it the same way.
#pragma once

#include <chrono>
#include <optional>

#include "api/admin/status_stream_periods.h"
#include "api/context.h"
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
#include "library/song_search_index.h"
#include "metadata/service_options.h"
#include "playback/hub.h"
#include "recommend/listening_modes.h"
#include "recommend/random_source.h"
#include "support/clock.h"
#include "support/periodic_task.h"

namespace auralcrate::app {

// Well inside the hub's grace, so a departure is told within a second of it.
inline constexpr std::chrono::milliseconds kPlaybackDepartureCheck{1000};

struct ServicesOptions {
    // How often the administration status stream repeats an unchanged status.
    api::StatusStreamPeriods statusStreamPeriods = {};
    // Where the enrichment job's and the ingest pass's metadata clients connect.
    metadata::ServiceOptions enrichServices = {};
    metadata::ServiceOptions ingestServices = {};
    // How often playback streams send their ping comment.
    api::PlaybackStreamPeriods playbackStreamPeriods = {};
    // How often the playback hub looks for active devices that have left
    // (tests shorten it; the grace itself follows the clock).
    std::chrono::milliseconds playbackDepartureCheck = kPlaybackDepartureCheck;
    // The recommender's random source; nullptr: a seeded one of the services'
    // own (tests pass a fixed one for exact orders). Outlives the services.
    recommend::RandomSource* random = nullptr;
    // Event streams of every kind open at once (see api::StreamPlaces).
    std::size_t eventStreamPlaces = api::StreamPlaces::kDefaultPlaces;
    // The random source of session ids (tests make it fail).
    auth::RandomSource sessionRandom = uuidgen::secureRandom;
    // How often the streams' sign-in sessions are checked (ended, expired,
    // user deleted, administrator set back), and the playback sessions of
    // users gone; 0: only when asked (tests).
    std::chrono::milliseconds streamRightsInterval{10'000};
};

class AppServices {
public:
    // The database, the cache and the clock belong to the caller and outlive this.
    AppServices(db::Database& db, cache::Cache& cache, const Clock& clock, ServicesOptions options = {});
    // Waits for every job task still running before anything it uses goes.
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    api::AppContext& context() { return context_; }

    // Ends the event streams whose sign-in no longer gives them the right to
    // be seen; a database fault ends none.
    void checkStreamRights();
    // Lets the playback hub go of the sessions of users who were deleted or
    // whose sessions all ended (expired, deleted); a database fault lets go
    // of none. Run with the stream rights' check.
    void forgetPlaybackOfUsersGone();

private:
    void startSearchIndex();

    config::SettingsStore settings_;
    auth::Accounts accounts_;
    auth::SignInThrottle signInThrottle_;
    auth::DeviceMarks deviceMarks_;
    jobs::JobRuntime jobRuntime_;
    ingest::Ingestor ingestor_;
    playback::PlaybackHub playbackHub_;
    api::StreamPlaces streamPlaces_;
    api::StreamShare playbackStreamShare_;
    api::StreamShare statusStreamShare_;
    recommend::ListeningModePresets listeningModes_;
    recommend::SystemRandomSource random_;
    foryou::RefreshLocks forYouRefreshLocks_;
    library::SongSearchIndex songSearchIndex_;
    api::AppContext context_;
    // Last, so they stop before anything they use goes.
    support::PeriodicTask releaseDepartedDevices_;
    std::optional<support::PeriodicTask> streamRightsCheck_;
};

}  // namespace auralcrate::app
