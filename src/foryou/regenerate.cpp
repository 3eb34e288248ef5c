/*
 * Walks the templates in order, asks each one's builder for candidates and passes them to the
 * store. Each playlist is written in its own transaction, so a stop halfway keeps those already
 * done.
 */
#include "foryou/regenerate.h"

#include "foryou/playlist_store.h"
#include "foryou/templates.h"
#include "support/log.h"

namespace auralcrate::foryou {

Status regenerateForUser(const recommend::Engine& engine, const std::string& userId,
                         const config::Settings& settings) {
    if (!settings.forYouEnabled) return deleteAllForYouPlaylists(engine.db, userId);
    const BuildInput input{engine, userId, settings};
    for (const ForYouTemplate& tmpl : forYouTemplates()) {
        // The template holds a pointer to a member of Settings, so this reads the switch belonging
        // to that template.
        if (!(settings.*tmpl.enabled)) {
            if (auto deleted = deletePlaylistByDefaultType(engine.db, userId, tmpl.defaultType); !deleted)
                return deleted;
            continue;
        }
        auto candidates = tmpl.build(input);
        if (!candidates) {
            log::printf("for_you build failed user={} template={} err={}", userId, tmpl.defaultType,
                        candidates.error().message);
            continue;
        }
        if (candidates->empty()) {
            if (auto deleted = deletePlaylistByDefaultType(engine.db, userId, tmpl.defaultType); !deleted)
                return deleted;
            continue;
        }
        // The clock is read anew for each template. Because shouldRefresh goes by the newest
        // updated_at, a single playlist written here restarts the interval for all of the user's
        // playlists.
        if (auto written =
                upsertGeneratedPlaylist(engine.db, userId, tmpl, *candidates, settings.forYouMaxSongs,
                                        settings.forYouMinChangePercent, engine.clock.nowSeconds());
            !written)
            return written;
    }
    return {};
}

}  // namespace auralcrate::foryou
