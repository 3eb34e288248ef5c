/*
 * Keeps generated playlists as ordinary playlist rows, told apart by their default_type, with
 * their songs in playlist_songs ordered by position. A rewrite finds or creates the row, reads the
 * old songs, lets choosePlaylistSongSet pick the new ones and replaces the contents. The helpers
 * take an executor and must be given the open transaction, or their reads and writes would fall
 * outside it.
 */
#include "foryou/playlist_store.h"

#include "foryou/song_set.h"
#include "uuidgen/uuid.h"

namespace auralcrate::foryou {
namespace {

// The prefix test by substr: LIKE would read the "_" of "for_you:" as a wildcard.
constexpr const char* kIsGenerated = "substr(p.default_type, 1, 8) = 'for_you:'";

// The playlist's song ids in position order, empty ids dropped.
Result<std::vector<std::string>> loadPlaylistSongIDsTx(db::Executor& tx, const std::string& playlistId) {
    auto rows =
        tx.query("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY position", {playlistId});
    if (!rows) return rows.error();
    std::vector<std::string> ids;
    for (const db::Row& row : rows->rows) {
        std::string id = row.text(0);
        if (!id.empty()) ids.push_back(std::move(id));
    }
    return ids;
}

// The id of the user's playlist of that type, or "" when there is none.
Result<std::string> findPlaylist(db::Executor& tx, const std::string& userId, std::string_view defaultType) {
    auto row = tx.queryRow("SELECT id FROM playlists WHERE user_id = ? AND default_type = ?",
                           {userId, std::string(defaultType)});
    if (!row) return row.error();
    // The empty string stands for "no such playlist", and upsertGeneratedPlaylist branches on it.
    return row->has_value() ? (*row)->text(0) : std::string();
}

Result<std::string> createPlaylist(db::Executor& tx, const std::string& userId, const ForYouTemplate& tmpl,
                                   std::int64_t now) {
    // Puts the new playlist after all of the user's playlists, not just the generated ones. With a
    // highest sort_order of 4 it gets 5; with no playlists the -1 leads to 0.
    auto top = tx.queryRow("SELECT COALESCE(MAX(sort_order), -1) FROM playlists WHERE user_id = ?", {userId});
    if (!top) return top.error();
    const std::int64_t sortOrder = (top->has_value() ? (*top)->integer(0) : -1) + 1;
    std::string id = uuidgen::generateUUID();
    auto created = tx.exec(
        "INSERT INTO playlists (id, user_id, name, description, default_type, created_at, updated_at, "
        "sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id, userId, std::string(tmpl.name), std::string(tmpl.description), std::string(tmpl.defaultType),
         now, now, sortOrder});
    if (!created) return created.error();
    return id;
}

Status writeSongs(db::Executor& tx, const std::string& playlistId, const std::vector<std::string>& songs,
                  std::int64_t now) {
    // The old rows go first, so the new list starts again at position 0 with nothing left over.
    // This relies on the caller's transaction: without it, a failed insert would leave the
    // playlist partly filled.
    if (auto cleared = tx.exec("DELETE FROM playlist_songs WHERE playlist_id = ?", {playlistId}); !cleared)
        return cleared.error();
    for (std::size_t i = 0; i < songs.size(); ++i) {
        auto added = tx.exec(
            "INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) VALUES (?, ?, ?, ?, "
            "?)",
            {uuidgen::generateUUID(), playlistId, songs[i], static_cast<std::int64_t>(i), now});
        if (!added) return added.error();
    }
    return {};
}

}  // namespace

Result<std::vector<HomePlaylist>> listForYouPlaylists(db::Executor& db, const std::string& userId) {
    // Count and cover come from subqueries, which keeps one row per playlist without grouping. The
    // column order must match the indexes 0 to 6 read below, and a change in the number of columns
    // must also change the size check, or every row is skipped.
    auto rows =
        db.query(std::string("SELECT p.id, p.name, COALESCE(p.description, ''), p.default_type, "
                             "(SELECT COUNT(*) FROM playlist_songs ps WHERE ps.playlist_id = p.id), "
                             "COALESCE((SELECT ps.song_id FROM playlist_songs ps "
                             "JOIN songs s ON s.id = ps.song_id "
                             "WHERE ps.playlist_id = p.id AND s.status = 'ready' "
                             "AND COALESCE(s.cover_path, '') <> '' ORDER BY ps.position LIMIT 1), ''), "
                             "p.updated_at FROM playlists p WHERE p.user_id = ? AND ") +
                     kIsGenerated + " ORDER BY p.sort_order, p.created_at",
                 {userId});
    if (!rows) return rows.error();
    std::vector<HomePlaylist> playlists;
    for (const db::Row& row : rows->rows) {
        if (row.size() != 7) continue;
        HomePlaylist playlist{row.text(0),    row.text(1), row.text(2),   row.text(3),
                              row.integer(4), row.text(5), row.integer(6)};
        // A playlist without songs is hidden here. If that leaves nothing to list, shouldRefresh
        // sees an empty list and calls for a regeneration.
        if (playlist.songCount > 0) playlists.push_back(std::move(playlist));
    }
    return playlists;
}

Status deleteAllForYouPlaylists(db::Executor& db, const std::string& userId) {
    // The 8 is the length of "for_you:", so the number and the text must change together, here and
    // in kIsGenerated, along with kForYouTypePrefix.
    auto done = db.exec("DELETE FROM playlists WHERE user_id = ? AND substr(default_type, 1, 8) = 'for_you:'",
                        {userId});
    if (!done) return done.error();
    return {};
}

Status deletePlaylistByDefaultType(db::Executor& db, const std::string& userId,
                                   std::string_view defaultType) {
    auto done = db.exec("DELETE FROM playlists WHERE user_id = ? AND default_type = ?",
                        {userId, std::string(defaultType)});
    if (!done) return done.error();
    return {};
}

Status upsertGeneratedPlaylist(db::Database& db, const std::string& userId, const ForYouTemplate& tmpl,
                               const std::vector<std::string>& candidates, std::int64_t maxSongs,
                               std::int64_t changePercent, std::int64_t now) {
    // Immediate mode takes the write lock before the first read, so no other writer can create the
    // same playlist or change its songs between the lookup and the rewrite.
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();

    auto existing = findPlaylist(*tx, userId, tmpl.defaultType);
    if (!existing) return existing.error();
    std::string playlistId = *existing;
    std::vector<std::string> previous;
    // For a new playlist the previous list stays empty, so the choice below is simply the first
    // maxSongs candidates.
    if (playlistId.empty()) {
        auto created = createPlaylist(*tx, userId, tmpl, now);
        if (!created) return created.error();
        playlistId = *created;
    } else {
        // Must run before writeSongs, which deletes these rows; the choice needs them to tell
        // fresh songs from old ones.
        auto songs = loadPlaylistSongIDsTx(*tx, playlistId);
        if (!songs) return songs.error();
        previous = std::move(*songs);
        // Puts the template's name and description back on each rewrite. updated_at moves even
        // when the songs turn out the same, which is what restarts the interval in shouldRefresh.
        auto renamed = tx->exec("UPDATE playlists SET name = ?, description = ?, updated_at = ? WHERE id = ?",
                                {std::string(tmpl.name), std::string(tmpl.description), now, playlistId});
        if (!renamed) return renamed.error();
    }

    const std::vector<std::string> chosen =
        choosePlaylistSongSet(candidates, previous, maxSongs, changePercent);
    // Reached, for example, when maxSongs is zero. The row removed may be the one created a moment
    // ago in this same transaction, in which case nothing of it remains after the commit.
    if (chosen.empty()) {
        auto removed = tx->exec("DELETE FROM playlists WHERE id = ?", {playlistId});
        if (!removed) return removed.error();
    } else if (auto written = writeSongs(*tx, playlistId, chosen, now); !written) {
        return written.error();
    }
    return tx->commit();
}

}  // namespace auralcrate::foryou
