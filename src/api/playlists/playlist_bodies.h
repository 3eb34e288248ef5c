// The request bodies of the playlist routes. Each reader gives nullopt for a
// body that is not JSON, is not an object or carries a field of the wrong
// type, which the routes answer with their own 400 text. Absent fields and
// null read as their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/request.h"
#include "playlists/playlist_changes.h"
#include "playlists/playlist_order.h"

namespace auralcrate::api {

// {"name", "description", "songIds"}
std::optional<playlists::NewPlaylist> readNewPlaylist(const http::Request& request);

// {"name", "description"}: absent or null keys stay absent.
std::optional<playlists::PlaylistEdit> readPlaylistEdit(const http::Request& request);

// The optional body of a copy: an empty body gives an empty name.
std::optional<std::string> readCopyName(const http::Request& request);

// {"songId"}
std::optional<std::string> readSongId(const http::Request& request);

// {"songIds": [text]}
std::optional<std::vector<std::string>> readSongIds(const http::Request& request);

struct SongMove {
    std::string songId;
    std::int64_t newPosition = 0;
};
// {"songId", "newPosition"}
std::optional<SongMove> readSongMove(const http::Request& request);

// {"newPosition": integer or null, "direction"}
std::optional<playlists::PlaylistMove> readPlaylistMove(const http::Request& request);

// {"pinned": boolean}
std::optional<bool> readPinned(const http::Request& request);

}  // namespace auralcrate::api
