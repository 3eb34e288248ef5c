// The playlist card of every playlist list (the playlist list itself and the
// library collections), and the one statement that lists a user's cards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::playlists {

// Leaves the generated "For You" playlists out of a statement over
// `playlists`; the liked-songs playlist and ordinary ones stay. The prefix
// test is the same as foryou::isForYouPlaylist's.
inline constexpr std::string_view kListedPlaylistFilter =
    "(default_type IS NULL OR substr(default_type, 1, 8) <> 'for_you:')";

struct PlaylistCard {
    std::string id;
    std::string name;
    std::string description;  // "" when NULL
    std::int64_t createdAt = 0;
    // Every entry, whatever its song's status.
    std::int64_t songCount = 0;
    std::int64_t orderId = 0;
    std::optional<std::int64_t> lastListenedAt;  // only when above 0
    std::optional<std::int64_t> pinnedAt;
    std::optional<std::string> defaultType;  // only when not empty
    // The first entry by position whose song is ready and has a cover.
    std::optional<std::string> coverUrl;

    nlohmann::json toJson() const;
};

nlohmann::json toJson(const std::vector<PlaylistCard>& cards);

// The user's listed playlists: pinned ones first, the earliest pin first,
// then the others by sort_order and creation time. Unreadable rows are left out.
Result<std::vector<PlaylistCard>> listPlaylistCards(db::Executor& db, const std::string& userId);

}  // namespace auralcrate::playlists
