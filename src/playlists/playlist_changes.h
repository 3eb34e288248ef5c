// Creating, renaming, deleting, copying and marking a playlist as played.
// Create and copy run in one transaction each, so a failure leaves nothing
// of the new playlist behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::playlists {

inline constexpr const char* kCopySuffix = " (Copy)";

// The reply of a creation or a copy.
struct CreatedPlaylist {
    std::string id;
    std::string name;
    std::string description;
    std::int64_t createdAt = 0;
    std::int64_t songCount = 0;  // entries written
    std::int64_t orderId = 0;

    nlohmann::json toJson() const;
};

struct NewPlaylist {
    std::string name;  // not empty (the caller checks), stored as given
    std::string description;
    // In play order; empty texts are skipped and a repeated id keeps its first place.
    std::vector<std::string> songIds;
};

// An ordinary playlist after all of the user's others (generated ones
// counted). A song id that names no song fails the whole creation.
Result<CreatedPlaylist> createPlaylist(db::Database& db, const std::string& userId,
                                       const NewPlaylist& playlist, std::int64_t now);

// Absent texts keep their stored values; updated_at is always set.
struct PlaylistEdit {
    std::optional<std::string> name;
    std::optional<std::string> description;
};

// NotFound "playlist not found" unless the user owns the playlist.
Status updatePlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId,
                      const PlaylistEdit& edit, std::int64_t now);

// NotFound for an unknown playlist; Invalid "cannot delete default playlist"
// for the liked-songs playlist and generated ones.
Status deletePlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId);

// An ordinary playlist holding the source's entries at the same positions,
// whatever the source's kind; named `name`, or the source's name with
// " (Copy)" when `name` is empty.
Result<CreatedPlaylist> copyPlaylist(db::Database& db, const std::string& userId, const std::string& sourceId,
                                     const std::string& name, std::int64_t now);

// Sets last_listened_at; NotFound when the user owns no such playlist.
Status markPlaylistPlayed(db::Executor& db, const std::string& userId, const std::string& playlistId,
                          std::int64_t now);

}  // namespace auralcrate::playlists
