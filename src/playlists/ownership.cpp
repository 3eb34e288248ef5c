/*
 * Counts playlists by id and owner together, and turns that count either into a yes or no or into
 * a status.
 */
#include "playlists/ownership.h"

namespace auralcrate::playlists {

Result<bool> userOwnsPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId) {
    auto row =
        db.queryRow("SELECT COUNT(*) FROM playlists WHERE id = ? AND user_id = ?", {playlistId, userId});
    if (!row) return row.error();
    return row->has_value() && (*row)->integer(0) > 0;
}

Status requireOwnedPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId) {
    auto owned = userOwnsPlaylist(db, userId, playlistId);
    // The order matters: *owned is read only after the count is known to have succeeded.
    if (!owned || !*owned) return notFound(kPlaylistNotFound);
    return {};
}

}  // namespace auralcrate::playlists
