/*
 * Builds the services the API works with, gathers them in context_ and connects them: ended
 * sessions end their streams, and users signed out everywhere lose their playback sessions. A
 * session that simply expires is picked up by the check of stream rights and playback users, run
 * at an interval. The search index is filled by a background task, and the destructor waits for
 * the tasks before the members go.
 */
#include "app/app_services.h"

#include <unordered_set>

#include "api/admin/process_status_stream.h"
#include "auth/server_key.h"
#include "support/log.h"

namespace auralcrate::app {

// C++ builds members in the order the class declares them, whatever the order of this list, so a
// service that uses another in its constructor needs that one declared earlier.
AppServices::AppServices(db::Database& db, cache::Cache& cache, const Clock& clock, ServicesOptions options)
    : settings_(db),
      accounts_(db, clock, std::move(options.sessionRandom)),
      signInThrottle_(clock),
      deviceMarks_(auth::serverKey(db, auth::kDeviceMarkKeyName), clock),
      ingestor_(db, jobRuntime_.status, jobRuntime_.guards.ingest, std::move(options.ingestServices)),
      playbackHub_(clock),
      streamPlaces_(options.eventStreamPlaces),
      playbackStreamShare_(streamPlaces_),
      statusStreamShare_(streamPlaces_, api::StreamRight::Administrator),
      songSearchIndex_(db),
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
               .forYouRefreshLocks = forYouRefreshLocks_,
               .songSearchIndex = songSearchIndex_,
               .signInThrottle = signInThrottle_,
               .deviceMarks = deviceMarks_},
      releaseDepartedDevices_(options.playbackDepartureCheck,
                              [&hub = playbackHub_] { hub.releaseDepartedDevices(); }) {
    // The status stream's counts, read off the stream workers.
    jobRuntime_.status.setCountSource([&db] { return api::countsOf(db); });
    // A session signed out or deleted takes the streams opened with it along.
    accounts_.setSessionEndedListener(
        [&places = streamPlaces_](const std::string& sessionId) { places.endSession(sessionId); });
    // A user signed out everywhere keeps no playback session in memory.
    accounts_.setSignedOutEverywhereListener(
        [&hub = playbackHub_](const std::string& userId) { hub.forgetUser(userId); });
    startSearchIndex();
    // An interval of zero or less leaves the check unset. It is set up last, when the services its
    // callback uses are built and the listeners are in place.
    if (options.streamRightsInterval.count() > 0)
        streamRightsCheck_.emplace(options.streamRightsInterval, [this] {
            checkStreamRights();
            forgetPlaybackOfUsersGone();
        });
}

void AppServices::forgetPlaybackOfUsersGone() {
    const std::vector<std::string> kept = playbackHub_.usersWithSessions();
    if (kept.empty()) return;
    auto signedIn = accounts_.usersSignedIn(kept);
    // A failed look-up forgets nobody; the playback sessions stay until a later run.
    if (!signedIn) {
        log::printf("playback: cannot tell which users are signed in: {}", signedIn.error().message);
        return;
    }
    const std::unordered_set<std::string> present(signedIn->begin(), signedIn->end());
    // If sessions are kept for a, b and c and only a and c are signed in, b is forgotten.
    for (const std::string& userId : kept)
        if (present.count(userId) == 0) playbackHub_.forgetUser(userId);
}

void AppServices::checkStreamRights() {
    streamPlaces_.checkRights(
        [this](const std::string& sessionId, bool& unknown) -> std::optional<api::SessionRight> {
            auto user = accounts_.validateSession(sessionId);
            if (user) return api::SessionRight{user->id, user->isAdmin};
            // Only Unauthorized counts as a real no. Another kind of error sets unknown, and
            // checkRights then leaves the streams alone.
            unknown = user.error().kind != ErrorKind::Unauthorized;
            return std::nullopt;
        });
}

AppServices::~AppServices() {
    // The index is stopped before the wait, since its fill may be one of the tasks waited for; the
    // wait is needed because that task uses this object.
    streamRightsCheck_.reset();
    songSearchIndex_.stop();
    jobRuntime_.tasks.waitAll();
}

// An older database gets the index empty: it is filled in the background, a
// batch at a time, so the first answers are not held up (100,000 songs take
// a few seconds); the search uses its full statements until then.
void AppServices::startSearchIndex() {
    // A failed check is logged and construction goes on without a fill.
    if (Status checked = songSearchIndex_.check(); !checked) {
        log::printf("{}", checked.error().message);
        return;
    }
    if (songSearchIndex_.ready()) return;
    log::line("Search index: indexing the existing songs");
    jobRuntime_.tasks.start([this] {
        if (Status filled = songSearchIndex_.fill(); !filled) {
            log::printf("{}", filled.error().message);
        } else if (songSearchIndex_.ready()) {
            // A fill can end without an error and still not be ready, so ready is asked again
            // before this is logged.
            log::line("Search index: ready");
        }
    });
}

}  // namespace auralcrate::app
