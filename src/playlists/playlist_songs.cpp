/*
 * Adds, removes and moves the entries of a playlist, each after an ownership check. A single add
 * is one statement, while a batch reads the greatest position, drops the songs already held and
 * writes the rest as one block behind the end. A move shifts the entries between the old and the
 * new place by one and then sets the song's own position. Removing a song leaves a gap, so
 * positions give an order but need not be consecutive, and new ones are derived from the greatest
 * position, not from a count.
 */
#include "playlists/playlist_songs.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "db/value_list.h"
#include "library/song_rows.h"

#include "playlists/ownership.h"
#include "support/log.h"
#include "uuidgen/uuid.h"

namespace auralcrate::playlists {
namespace {

// MAX over no rows still returns one row, holding NULL, so an empty playlist gives an empty
// optional and only a failed query gives an error.
Result<std::optional<std::int64_t>> greatestPosition(db::Executor& tx, const std::string& playlistId) {
    auto row = tx.queryRow("SELECT MAX(position) FROM playlist_songs WHERE playlist_id = ?", {playlistId});
    if (!row) return row.error();
    if (!row->has_value()) return std::optional<std::int64_t>{};
    return (*row)->optInteger(0);
}

// The ids in their order without empty texts, repeats and songs the playlist
// already holds: exactly the entries a batch adds, one position each.
Result<std::vector<std::string>> songsNotYetIn(db::Executor& tx, const std::string& playlistId,
                                               const std::vector<std::string>& songIds) {
    std::unordered_set<std::string> skipped;
    std::vector<std::string> candidates;
    for (const std::string& id : songIds) {
        // insert(...).second is true only for the first occurrence: A, "", B, A leaves A, B.
        if (!id.empty() && skipped.insert(id).second) candidates.push_back(id);
    }
    if (candidates.empty()) return candidates;
    // The set changes its role here, from ids seen in the request to ids the playlist holds.
    // Without the clear, every candidate would still be in it and be erased below.
    skipped.clear();
    auto present =
        tx.query(fmt::format("SELECT song_id FROM playlist_songs WHERE playlist_id = ? AND song_id IN {}",
                             db::kValueList),
                 {playlistId, db::valueList(candidates)});
    if (!present) return present.error();
    for (const db::Row& row : present->rows) skipped.insert(row.text(0));
    std::erase_if(candidates, [&](const std::string& id) { return skipped.contains(id); });
    return candidates;
}

// Writes the entries at first, first + 1, ... in one statement: the rows are
// one JSON parameter, so a batch of thousands is one text and one step.
Status insertEntries(db::Executor& tx, const std::string& playlistId, const std::vector<std::string>& songIds,
                     std::int64_t first, std::int64_t now) {
    if (songIds.empty()) return {};
    std::vector<db::Params> rows;
    rows.reserve(songIds.size());
    // Each row is [entry id, song id, position], the order in which $[0], $[1] and $[2] read it
    // below.
    for (std::size_t i = 0; i < songIds.size(); ++i)
        rows.push_back({uuidgen::generateUUID(), songIds[i], first + static_cast<std::int64_t>(i)});
    auto list = db::rowList(rows);
    if (!list) return list.error();
    // For an array, json_each's key is the element's index, so the rows are inserted in the order
    // of the batch. This is a plain INSERT: a song already in the playlist is not skipped here,
    // which is why songsNotYetIn has to run first in the same transaction.
    auto inserted = tx.exec(
        "INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
        "SELECT json_extract(value, '$[0]'), ?, json_extract(value, '$[1]'), json_extract(value, "
        "'$[2]'), ? "
        "FROM json_each(?) ORDER BY key",
        {playlistId, now, std::move(*list)});
    if (!inserted) return inserted.error();
    return {};
}

}  // namespace

Status addSongToPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId,
                         const std::string& songId, std::int64_t now) {
    if (auto owned = requireOwnedPlaylist(db, userId, playlistId); !owned) return owned;
    // One statement reads the end and appends, so two concurrent adds never
    // share a position.
    auto inserted = db.exec(
        "INSERT OR IGNORE INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
        "SELECT ?, ?, ?, COALESCE(MAX(position), -1) + 1, ? FROM playlist_songs WHERE playlist_id = ?",
        {uuidgen::generateUUID(), playlistId, songId, now, playlistId});
    // A song the playlist already holds is ignored by the insert and still ends in success, as the
    // row count is not looked at.
    if (!inserted) return inserted.error();
    return {};
}

Result<std::int64_t> addSongsToPlaylistBatch(db::Database& db, const std::string& userId,
                                             const std::string& playlistId,
                                             const std::vector<std::string>& songIds, std::int64_t now) {
    if (auto owned = requireOwnedPlaylist(db, userId, playlistId); !owned) return owned.error();
    // No other writer gets in between here and the commit, so the greatest position and the list
    // of songs already present stay true while the batch is written.
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto greatest = greatestPosition(*tx, playlistId);
    if (!greatest) return greatest.error();
    auto fresh = songsNotYetIn(*tx, playlistId, songIds);
    if (!fresh) return fresh.error();
    // With a greatest position of 7 the batch starts at 8; an empty playlist starts at 0.
    const std::int64_t next = greatest->has_value() ? **greatest + 1 : 0;
    if (auto inserted = insertEntries(*tx, playlistId, *fresh, next, now); !inserted) return inserted.error();
    if (auto committed = tx->commit(); !committed) return committed.error();
    // The number of songs added, which can be lower than the number asked for; it is 0 when none
    // was new.
    return static_cast<std::int64_t>(fresh->size());
}

Status removeSongFromPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId,
                              const std::string& songId) {
    if (auto owned = requireOwnedPlaylist(db, userId, playlistId); !owned) return owned;
    // The statement filters on playlist and song only, so the check above is what keeps other
    // users' playlists out. A song that is not in the playlist deletes nothing and still succeeds.
    auto deleted =
        db.exec("DELETE FROM playlist_songs WHERE playlist_id = ? AND song_id = ?", {playlistId, songId});
    if (!deleted) return deleted.error();
    return {};
}

Status moveSongInPlaylist(db::Database& db, const std::string& userId, const std::string& playlistId,
                          const std::string& songId, std::int64_t newPosition, std::int64_t now) {
    // Uses the plain check and not requireOwnedPlaylist, so that a failed count is logged and
    // answered as an internal error instead of not found.
    auto owned = userOwnsPlaylist(db, userId, playlistId);
    if (!owned) {
        log::printf("Error verifying playlist ownership: {}", owned.error().message);
        return internal(kOwnershipCheckFailed);
    }
    if (!*owned) return notFound(kPlaylistNotFound);

    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto current = tx->queryRow("SELECT position FROM playlist_songs WHERE playlist_id = ? AND song_id = ?",
                                {playlistId, songId});
    if (!current) return current.error();
    if (!current->has_value()) return notFound(kSongNotInPlaylist);
    const std::int64_t from = (*current)->integer(0);
    auto greatest = greatestPosition(*tx, playlistId);
    if (!greatest) return greatest.error();
    // A place past the end becomes the greatest position in use: with 9 as the greatest, 50
    // becomes 9. The value is a stored position, not an index, and the two differ once there are
    // gaps.
    const std::int64_t to = std::min(newPosition, greatest->value_or(from));

    // With A, B, C, D at 0 to 3, moving D to 1 shifts B and C to 2 and 3, and moving A to 2 shifts
    // B and C to 0 and 1. Each range leaves out the moved song's own position.
    if (to != from) {
        // The entries between the two places close up towards the old place.
        auto shifted = to < from ? tx->exec(
                                       "UPDATE playlist_songs SET position = position + 1 "
                                       "WHERE playlist_id = ? AND position >= ? AND position < ?",
                                       {playlistId, to, from})
                                 : tx->exec(
                                       "UPDATE playlist_songs SET position = position - 1 "
                                       "WHERE playlist_id = ? AND position > ? AND position <= ?",
                                       {playlistId, from, to});
        if (!shifted) return shifted.error();
        // Has to follow the shift: placed first, the song would lie inside the shifted range and
        // be moved along with it.
        auto placed = tx->exec("UPDATE playlist_songs SET position = ? WHERE playlist_id = ? AND song_id = ?",
                               {to, playlistId, songId});
        if (!placed) return placed.error();
    }
    // Runs even when the song keeps its position, so such a move still renews updated_at.
    auto touched = tx->exec("UPDATE playlists SET updated_at = ? WHERE id = ? AND user_id = ?",
                            {now, playlistId, userId});
    if (!touched) return touched.error();
    return tx->commit();
}

}  // namespace auralcrate::playlists
