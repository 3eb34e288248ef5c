/*
 * Writes the database side of an imported file in one transaction. beginWithSongRow opens it and
 * inserts the album and the song row, retrying that part alone; storeImportedSong then adds the
 * release id, artists, genres and damaged mark, and commits. The row must come first because the
 * later steps refer to its id and to the album id filled in on the way.
 */
#include "ingest/song_record.h"

#include <thread>

#include "ingest/unfinished_imports.h"
#include "library/artists.h"
#include "support/clock.h"
#include "support/log.h"

namespace auralcrate::ingest {
namespace {

// The first source with a non-empty artist list wins, and the lists are never merged. An error
// from the chosen source ends the import; it does not fall through to the next one.
Status linkArtists(db::Transaction& tx, const ImportedSong& song) {
    const std::string& id = song.row.id;
    if (song.spotify && !song.spotify->artists.empty()) {
        Status linked = library::linkSongToArtistsWithSpotify(
            tx, id, song.spotify->artists, song.spotify->artistSpotifyIds, song.spotify->genres);
        return linked ? linked : linked.error().wrap("link spotify artists: ");
    }
    if (song.musicBrainz && !song.musicBrainz->artists.empty()) {
        Status linked = library::linkSongToArtistsWithMusicBrainz(tx, id, song.musicBrainz->artists);
        return linked ? linked : linked.error().wrap("link musicbrainz artists: ");
    }
    if (!song.parsedArtists.empty()) {
        Status linked = library::linkSongToArtists(tx, id, song.parsedArtists);
        return linked ? linked : linked.error().wrap("link artists: ");
    }
    return {};
}

// Returns nothing, so a failed update cannot stop the import. A non-empty release id overwrites
// the one the album already had.
void updateAlbumRelease(db::Transaction& tx, const library::SongRow& row) {
    if (row.albumId.empty() || row.releaseMbid.empty()) return;
    auto updated = tx.exec(
        "UPDATE albums SET musicbrainz_release_id = COALESCE(NULLIF(?, ''), musicbrainz_release_id) "
        "WHERE id = ?",
        {row.releaseMbid, row.albumId});
    if (!updated) {
        log::printf("Processor: failed to update album musicbrainz_release_id for {}: {}", row.albumId,
                    updated.error().message);
    }
}

}  // namespace

Result<db::Transaction> beginWithSongRow(db::Database& db, const library::InsertRetry& retry,
                                         library::SongRow& row, SongInsert insert) {
    // Returned as it stands when retry.attempts is zero or less, since the loop then never runs.
    Error last = internal("no insert attempted");
    for (int attempt = 0; attempt < retry.attempts; ++attempt) {
        auto tx = db.begin(db::Database::Mode::Immediate);
        if (tx) {
            // Looked up anew on each attempt: an album created in a rolled-back attempt is gone,
            // and its id with it.
            row.albumId = library::findOrCreateAlbum(*tx, row.album, row.artist);
            Status inserted = insert(*tx, row);
            if (inserted) return std::move(*tx);
            last = inserted.error();
        } else {
            last = tx.error();
        }
        std::this_thread::sleep_for(retry.pause);
    }
    return last;
}

Status storeImportedSong(db::Database& db, const library::InsertRetry& retry, ImportedSong& song) {
    auto tx = beginWithSongRow(db, retry, song.row, library::insertIngestedSong);
    if (!tx) return tx.error().wrap("db insert: ");
    updateAlbumRelease(*tx, song.row);
    if (Status linked = linkArtists(*tx, song); !linked) return linked;
    // Independent of the artist choice: Spotify's genres are stored even when the artists came
    // from MusicBrainz or the parsed text.
    if (song.spotify && !song.spotify->genres.empty()) {
        Status stored = library::upsertSongGenres(*tx, song.row.id, song.spotify->genres, "spotify");
        if (!stored) return stored.error().wrap("upsert song genres: ");
    }
    if (song.damagedSource) {
        auto marked = tx->exec(
            "INSERT OR REPLACE INTO damaged_imports (song_id, source_path, found_at) VALUES (?, ?, ?)",
            {song.row.id, song.row.originalPath, unixNow()});
        if (!marked) return marked.error().wrap("mark damaged source: ");
    }
    if (Status finished = finishUnfinishedImport(*tx, song.row.processedPath); !finished)
        return finished.error().wrap("db insert: ");
    if (Status committed = tx->commit(); !committed) return committed.error().wrap("db insert: ");
    return {};
}

}  // namespace auralcrate::ingest
