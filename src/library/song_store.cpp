/*
 * Writes one songs row per call with INSERT OR REPLACE: a row that clashes on a unique key is
 * deleted first, so columns not listed take their defaults and do not keep old values. Both
 * functions take added_at from the clock, which renews it on replacement.
 */
#include "library/song_store.h"

#include "support/clock.h"

namespace auralcrate::library {

// Values bind by position. The literal 'ready' sits between added_at and the loudness, so sixteen
// columns take fifteen values.
Status insertIngestedSong(db::Executor& db, const SongRow& row) {
    auto done = db.exec(
        "INSERT OR REPLACE INTO songs (id, title, artist, album, album_id, original_path, processed_path, "
        "cover_path, musicbrainz_recording_id, musicbrainz_release_id, duration, added_at, status, "
        "lufs_integrated, lufs_true_peak, normalized_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "'ready', ?, ?, ?)",
        {row.id, row.title, row.artist, row.album, row.albumId, row.originalPath, row.processedPath,
         row.coverPath, row.recordingMbid, row.releaseMbid, row.duration, unixNow(), row.lufsIntegrated,
         row.lufsTruePeak, row.normalizedAt});
    if (!done) return done.error();
    return {};
}

// Loudness, normalizedAt and MusicBrainz ids set in the row are ignored here.
Status insertPendingImportSong(db::Executor& db, const SongRow& row) {
    auto done = db.exec(
        "INSERT OR REPLACE INTO songs (id, title, artist, album, album_id, original_path, processed_path, "
        "cover_path, duration, added_at, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ready')",
        {row.id, row.title, row.artist, row.album, row.albumId, row.originalPath, row.processedPath,
         row.coverPath, row.duration, unixNow()});
    if (!done) return done.error();
    return {};
}

}  // namespace auralcrate::library
