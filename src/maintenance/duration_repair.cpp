/*
 * Finds the ready songs stored with duration 0, measures their files one by one and writes the
 * results back. Each song stands alone: a failed measurement or update is logged and the run moves
 * on, leaving that song at 0 to be found again by a later run.
 */
#include "maintenance/duration_repair.h"

#include <cstddef>
#include <string>
#include <vector>

#include "media/audio.h"
#include "support/log.h"

namespace auralcrate::maintenance {
namespace {

constexpr std::size_t kProgressEvery = 100;

struct SongToMeasure {
    std::string id;
    std::string processedPath;
};

}  // namespace

void fixMissingDurations(db::Database& db) {
    fixMissingDurations(db, media::getDuration);
}

void fixMissingDurations(db::Database& db, const DurationProbe& measure) {
    // The whole list is read first, so the connection is free for the updates.
    auto rows = db.query("SELECT id, processed_path FROM songs WHERE status = 'ready' AND duration = 0");
    if (!rows) {
        log::printf("FixMissingDurations: query error: {}", rows.error().message);
        return;
    }
    std::vector<SongToMeasure> songs;
    songs.reserve(rows->rows.size());
    for (const auto& row : rows->rows) songs.push_back({row.text(0), row.text(1)});
    log::printf("FixMissingDurations: found {} songs with missing duration", songs.size());

    // Counts from 1 so that the progress line shows songs handled: with 250 songs it can appear at
    // 100 and 200.
    for (std::size_t j = 1; j <= songs.size(); ++j) {
        const auto& song = songs[j - 1];
        auto seconds = measure(song.processedPath);
        if (!seconds) {
            log::printf("FixMissingDurations: duration error for {}: {}", song.processedPath,
                        seconds.error().message);
            // Leaves the stored 0 in place and also passes over the progress check, so a failure
            // on song 100 means no line for 100.
            continue;
        }
        auto updated = db.exec("UPDATE songs SET duration = ? WHERE id = ?", {*seconds, song.id});
        if (!updated) {
            log::printf("FixMissingDurations: update error for id {}: {}", song.id, updated.error().message);
        }
        if (j % kProgressEvery == 0) log::printf("FixMissingDurations: processed {}/{}", j, songs.size());
    }
    log::line("FixMissingDurations: completed");
}

}  // namespace auralcrate::maintenance
