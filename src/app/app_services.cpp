#include "app/app_services.h"

namespace auralcrate::app {

AppServices::AppServices(db::Database& db, cache::Cache& cache, const Clock& clock, ServicesOptions options)
    : settings_(db),
      accounts_(db, clock, std::move(options.sessionRandom)),
      ingestor_(db, jobRuntime_.status, jobRuntime_.guards.ingest, std::move(options.ingestServices)),
      playbackHub_(clock),
      context_{.db = db,
               .settings = settings_,
               .cache = cache,
               .accounts = accounts_,
               .clock = clock,
               .jobRuntime = jobRuntime_,
               .ingestor = ingestor_,
               .statusStreamPeriods = options.statusStreamPeriods,
               .enrichServices = std::move(options.enrichServices),
               .playbackHub = playbackHub_,
               .playbackStreamPeriods = options.playbackStreamPeriods,
               .playbackStreamShare = playbackStreamShare_,
               .statusStreamShare = statusStreamShare_,
               .random = options.random != nullptr ? *options.random : random_,
               .listeningModes = listeningModes_,
               .forYouRefreshLocks = forYouRefreshLocks_} {}

AppServices::~AppServices() {
    jobRuntime_.tasks.waitAll();
}

}  // namespace auralcrate::app
