// Covers are served per song, so a playlist shows the cover of one of its songs.
#pragma once

#include <string>

namespace auralcrate::playlists {

inline std::string coverUrlOf(const std::string& songId) {
    return "/api/cover/" + songId;
}

}  // namespace auralcrate::playlists
