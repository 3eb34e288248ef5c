// Song rows of the catalogue pages whose statements join other tables or
// select more than the song itself.
#pragma once

#include <optional>
#include <string_view>

#include "db/database.h"
#include "library/song_rows.h"

namespace auralcrate::api {

// library::kSongItemColumns of the songs table under the alias "s".
inline constexpr std::string_view kSongItemColumnsOfS =
    "s.id, s.title, s.artist, s.album, s.album_id, s.duration, s.cover_path, "
    "COALESCE(s.lufs_integrated, 0), COALESCE(s.lufs_true_peak, 0)";

// The song of a row that starts with the library::kSongItemColumns and has further
// columns after them; nothing (logged) when the song cannot be read.
std::optional<library::SongItem> scanLeadingSong(const db::Row& row);

}  // namespace auralcrate::api
