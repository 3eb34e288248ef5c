/*
 * Writes playlist rows and, for a creation or a copy, their entries. Those two share the helpers
 * below: one appends the playlist row and reads back its order, the other inserts an entry and
 * reports whether a row was written, which drives the song count. Both open an immediate
 * transaction before their first statement and commit last. The other changes run on the executor
 * they are given and filter on the user in their SQL.
 */
#include "playlists/playlist_changes.h"

#include "playlists/ownership.h"
#include "uuidgen/uuid.h"

namespace auralcrate::playlists {
namespace {

constexpr const char* kCannotDeleteDefault = "cannot delete default playlist";

// Inserts an ordinary playlist after all of the user's others and reads back
// its sort_order. Computing the order inside the insert keeps two concurrent
// creations from sharing a value.
Result<std::int64_t> insertOrdinaryPlaylist(db::Executor& tx, const std::string& id,
                                            const std::string& userId, const std::string& name,
                                            const std::string& description, std::int64_t now) {
    // MAX without GROUP BY yields one row even when the user has no playlist yet, so the first one
    // gets -1 + 1 = 0; with a greatest value of 4 the new one gets 5. The last userId binds to the
    // WHERE clause, after the six row values.
    auto inserted = tx.exec(
        "INSERT INTO playlists (id, user_id, name, description, created_at, updated_at, sort_order) "
        "SELECT ?, ?, ?, ?, ?, ?, COALESCE(MAX(sort_order), -1) + 1 FROM playlists WHERE user_id = ?",
        {id, userId, name, description, now, now, userId});
    if (!inserted) return inserted.error();
    auto order = tx.queryRow("SELECT sort_order FROM playlists WHERE id = ?", {id});
    if (!order) return order.error();
    if (!order->has_value()) return internal("new playlist vanished");
    return (*order)->integer(0);
}

// Inserts the entry unless the song is already in the playlist; true when a
// row was written.
Result<bool> insertEntry(db::Executor& tx, const std::string& playlistId, const std::string& songId,
                         std::int64_t position, std::int64_t now) {
    // In SQLite, OR IGNORE skips a uniqueness conflict but not a foreign key violation, which
    // still fails the statement. So 0 written rows is an ordinary answer here, not an error.
    auto inserted = tx.exec(
        "INSERT OR IGNORE INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {uuidgen::generateUUID(), playlistId, songId, position, now});
    if (!inserted) return inserted.error();
    return *inserted > 0;
}

}  // namespace

nlohmann::json CreatedPlaylist::toJson() const {
    return {{"id", id},
            {"name", name},
            {"description", description},
            {"createdAt", createdAt},
            {"songCount", songCount},
            {"orderId", orderId}};
}

Result<CreatedPlaylist> createPlaylist(db::Database& db, const std::string& userId,
                                       const NewPlaylist& playlist, std::int64_t now) {
    // The two zeros are songCount and orderId, which are filled in as the rows are written.
    CreatedPlaylist out{uuidgen::generateUUID(), playlist.name, playlist.description, now, 0, 0};
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto order = insertOrdinaryPlaylist(*tx, out.id, userId, out.name, out.description, now);
    if (!order) return order.error();
    out.orderId = *order;
    for (const std::string& songId : playlist.songIds) {
        if (songId.empty()) continue;
        // The running count doubles as the position and grows only when a row was written, so the
        // positions have no gaps. For A, "", B, A the entries are A at 0 and B at 1, and songCount
        // ends at 2.
        auto inserted = insertEntry(*tx, out.id, songId, out.songCount, now);
        if (!inserted) return inserted.error();
        if (*inserted) ++out.songCount;
    }
    if (auto committed = tx->commit(); !committed) return committed.error();
    return out;
}

Status updatePlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId,
                      const PlaylistEdit& edit, std::int64_t now) {
    auto updated = db.exec(
        "UPDATE playlists SET name = COALESCE(?, name), description = COALESCE(?, description), "
        "updated_at = ? WHERE id = ? AND user_id = ?",
        {db::nullableText(edit.name), db::nullableText(edit.description), now, playlistId, userId});
    if (!updated) return updated.error();
    // SQLite counts matched rows even when their values stay the same, so 0 means that no playlist
    // has this id and this owner.
    if (*updated == 0) return notFound(kPlaylistNotFound);
    return {};
}

Status deletePlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId) {
    auto row =
        db.queryRow("SELECT default_type FROM playlists WHERE id = ? AND user_id = ?", {playlistId, userId});
    if (!row) return row.error();
    if (!row->has_value()) return notFound(kPlaylistNotFound);
    // A NULL default_type reads as "", so ordinary playlists pass and any set type is refused.
    if (!(*row)->text(0).empty()) return invalid(kCannotDeleteDefault);
    auto deleted = db.exec("DELETE FROM playlists WHERE id = ? AND user_id = ?", {playlistId, userId});
    if (!deleted) return deleted.error();
    // The read and the delete are separate statements; a playlist that vanishes in between ends
    // here with the same answer as an unknown one.
    if (*deleted == 0) return notFound(kPlaylistNotFound);
    return {};
}

Result<CreatedPlaylist> copyPlaylist(db::Database& db, const std::string& userId, const std::string& sourceId,
                                     const std::string& name, std::int64_t now) {
    // Starting in immediate mode before the first read keeps other writers from changing the
    // source between reading its header and its entries.
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto source = tx->queryRow("SELECT name, description FROM playlists WHERE id = ? AND user_id = ?",
                               {sourceId, userId});
    if (!source) return source.error();
    if (!source->has_value()) return notFound(kPlaylistNotFound);

    CreatedPlaylist out;
    out.id = uuidgen::generateUUID();
    // With an empty name, a source called "Mix" gives "Mix (Copy)". Only name and description are
    // carried over: the insert sets neither default_type nor pinned_at, which makes the copy of a
    // generated or pinned playlist an ordinary one.
    out.name = name.empty() ? (*source)->text(0) + kCopySuffix : name;
    out.description = (*source)->text(1);
    out.createdAt = now;
    auto order = insertOrdinaryPlaylist(*tx, out.id, userId, out.name, out.description, now);
    if (!order) return order.error();
    out.orderId = *order;

    auto entries = tx->query(
        "SELECT song_id, position FROM playlist_songs WHERE playlist_id = ? ORDER BY position", {sourceId});
    if (!entries) return entries.error();
    for (const db::Row& entry : entries->rows) {
        if (entry.size() != 2 || entry.isNull(0)) continue;
        // Positions are taken over as stored, gaps included, unlike in createPlaylist. Entries at
        // 0, 2 and 5 stay there while songCount becomes 3.
        auto inserted = insertEntry(*tx, out.id, entry.text(0), entry.integer(1), now);
        if (!inserted) return inserted.error();
        if (*inserted) ++out.songCount;
    }
    if (auto committed = tx->commit(); !committed) return committed.error();
    return out;
}

Status markPlaylistPlayed(db::Executor& db, const std::string& userId, const std::string& playlistId,
                          std::int64_t now) {
    // The check has to supply the NotFound, because the row count of the update below is not
    // looked at.
    if (auto owned = requireOwnedPlaylist(db, userId, playlistId); !owned) return owned;
    auto updated = db.exec("UPDATE playlists SET last_listened_at = ? WHERE id = ? AND user_id = ?",
                           {now, playlistId, userId});
    if (!updated) return updated.error();
    return {};
}

}  // namespace auralcrate::playlists
