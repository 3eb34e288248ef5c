// The user's own order of playlists and their pins. Pinned playlists come
// first, the earliest pin first; the others follow sort_order, which only
// moves change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::playlists {

// Either a new index in the movable list (the unpinned, listed playlists),
// which wins when present, or one step "up" or "down".
struct PlaylistMove {
    std::optional<std::int64_t> newPosition;
    std::string direction;
};

// NotFound for an unknown playlist, then Invalid "cannot reorder pinned
// playlist", then the checks of the chosen form ("newPosition must be >= 0",
// "direction must be 'up' or 'down'"). A move to the current index or a step past either end writes
// nothing. All new sort_order values are written in one transaction.
Status reorderPlaylist(db::Database& db, const std::string& userId, const std::string& playlistId,
                       const PlaylistMove& move);

// Pinning keeps the first pin time of an already pinned playlist; unpinning
// clears it (also when it was not pinned).
Status pinPlaylist(db::Database& db, const std::string& userId, const std::string& playlistId, bool pinned,
                   std::int64_t now);

}  // namespace auralcrate::playlists
