/*
 * Looks the playlist up by id and owner together, so a foreign playlist and a missing one both
 * yield no row, then tests its type's prefix.
 */
#include "foryou/is_for_you_playlist.h"

namespace auralcrate::foryou {

Result<bool> isForYouPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId) {
    auto row =
        db.queryRow("SELECT default_type FROM playlists WHERE id = ? AND user_id = ?", {playlistId, userId});
    if (!row) return row.error();
    if (!row->has_value()) return false;
    const auto type = (*row)->optText(0);
    return type.has_value() && type->starts_with(kForYouTypePrefix);
}

}  // namespace auralcrate::foryou
