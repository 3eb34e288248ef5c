/*
 * Looks for the playlist by type, then by name, and inserts one only when both lookups find
 * nothing. A database error in a lookup or in the adoption ends the call at once. A failed insert
 * does not: the same two lookups run again, in case a concurrent request got there first.
 */
#include "auth/liked_playlist.h"

#include <optional>
#include <string_view>

#include "uuidgen/uuid.h"

namespace auralcrate::auth {
namespace {

// Keeps three results apart: a failed query is an error, no row is an empty optional, and
// otherwise the first column of the row is the id.
Result<std::optional<std::string>> firstId(db::Executor& db, std::string_view sql, const db::Params& params) {
    auto row = db.queryRow(sql, params);
    if (!row) return row.error();
    if (!row->has_value()) return std::optional<std::string>{};
    return std::optional<std::string>{(*row)->text(0)};
}

Result<std::optional<std::string>> findLiked(db::Executor& db, const std::string& userId) {
    return firstId(db, "SELECT id FROM playlists WHERE user_id = ? AND default_type = ?",
                   {userId, std::string(kLikedDefaultType)});
}

// The user's oldest playlist named "Liked Songs", if any.
Result<std::optional<std::string>> findByName(db::Executor& db, const std::string& userId) {
    return firstId(db, "SELECT id FROM playlists WHERE user_id = ? AND name = ? ORDER BY created_at LIMIT 1",
                   {userId, std::string(kLikedPlaylistName)});
}

}  // namespace

Result<std::string> ensureLikedPlaylist(db::Executor& db, const std::string& userId, std::int64_t now) {
    auto existing = findLiked(db, userId);
    if (!existing) return existing.error();
    if (existing->has_value()) return **existing;

    auto named = findByName(db, userId);
    if (!named) return named.error();
    if (named->has_value()) {
        const std::string id = **named;
        // Once the type is set, the next call finds this playlist by type, whatever its name is by
        // then.
        auto adopted = db.exec("UPDATE playlists SET default_type = ? WHERE id = ?",
                               {std::string(kLikedDefaultType), id});
        if (!adopted) return adopted.error();
        return id;
    }

    const std::string id = uuidgen::generateUUID();
    // MAX without GROUP BY yields one row even for a user with no playlists: its NULL becomes -1
    // and the new sort_order 0. With a highest order of 4 the new one is 5.
    auto created = db.exec(
        "INSERT INTO playlists (id, user_id, name, description, created_at, updated_at, default_type, "
        "sort_order) "
        "SELECT ?, ?, ?, ?, ?, ?, ?, COALESCE(MAX(sort_order), -1) + 1 FROM playlists WHERE user_id = ?",
        {id, userId, std::string(kLikedPlaylistName), std::string(kLikedPlaylistDescription), now, now,
         std::string(kLikedDefaultType), userId});
    if (created) return id;

    // Most likely another request created or adopted it in between and the
    // unique index refused ours: read the winner (by its type, which cannot
    // point at the wrong playlist, then by name).
    auto winner = findLiked(db, userId);
    if (!winner) return winner.error();
    if (winner->has_value()) return **winner;
    auto byName = findByName(db, userId);
    if (!byName) return byName.error();
    // With no winner to read, the insert did not fail over a lost race, so its own error is the
    // one to report.
    if (!byName->has_value()) return created.error();
    return **byName;
}

}  // namespace auralcrate::auth
