/*
 * Turns the For You look-up into a guard: a failed look-up or a generated playlist stops the
 * caller with an error.
 */
#include "playlists/mutable_guard.h"

#include "foryou/is_for_you_playlist.h"

namespace auralcrate::playlists {

Status ensurePlaylistMutable(db::Executor& db, const std::string& userId, const std::string& playlistId) {
    auto generated = foryou::isForYouPlaylist(db, userId, playlistId);
    if (!generated) return generated.error();
    if (*generated) return invalid(kReadOnlyMessage);
    return {};
}

}  // namespace auralcrate::playlists
