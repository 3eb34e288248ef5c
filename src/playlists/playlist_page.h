// One playlist opened page by page: its header, counts and one page of its
// ready songs in position order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "library/song_rows.h"
#include "support/result.h"

namespace auralcrate::playlists {

inline constexpr std::int64_t kDefaultPageLimit = 100;
inline constexpr std::int64_t kMaxPageLimit = 100;

// A page by offset and size; loudness keys only when asked for.
struct PageRequest {
    std::int64_t offset = 0;
    std::int64_t limit = kDefaultPageLimit;
    bool includeLufs = false;
};

struct PlaylistPage {
    std::string id;
    std::string name;
    std::string description;
    std::int64_t createdAt = 0;
    std::vector<library::SongItem> songs;  // each with "position"
    std::int64_t songCount = 0;            // entries whose song is ready
    std::string coverUrl;                  // always sent, "" when no ready song has a cover
    std::int64_t orderId = 0;
    std::int64_t offset = 0;
    std::int64_t limit = 0;
    std::optional<std::string> defaultType;
    std::optional<std::int64_t> pinnedAt;

    bool hasMore() const { return offset + static_cast<std::int64_t>(songs.size()) < songCount; }
    nlohmann::json toJson() const;
};

// NotFound "playlist not found" unless the user owns the playlist. Generated
// playlists open like any other.
Result<PlaylistPage> readPlaylistPage(db::Database& db, const std::string& userId,
                                      const std::string& playlistId, const PageRequest& page);

}  // namespace auralcrate::playlists
