#include <map>

#include "db/migrations/v0_4/v0_4.h"
#include "db/schema.h"

namespace auralcrate::db::migrations::v0_4 {
namespace {

Status addColumnIfMissing(Executor& tx, const std::string& column, const std::string& alter) {
    auto exists = db::columnExists(tx, "playlists", column);
    if (!exists) return exists.error();
    if (*exists) return {};
    auto r = tx.exec(alter);
    if (!r) return r.error();
    return {};
}

}  // namespace

Status addPlaylistDefaultType(Executor& tx) {
    if (auto s = addColumnIfMissing(tx, "default_type", "ALTER TABLE playlists ADD COLUMN default_type TEXT");
        !s)
        return s;
    auto r = tx.exec(kPlaylistDefaultTypeIndex);
    if (!r) return r.error();
    return {};
}

Status addPlaylistOrderingAndPinned(Executor& tx) {
    if (auto s = addColumnIfMissing(tx, "sort_order",
                                    "ALTER TABLE playlists ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0");
        !s)
        return s;
    if (auto s = addColumnIfMissing(tx, "pinned_at", "ALTER TABLE playlists ADD COLUMN pinned_at INTEGER");
        !s)
        return s;

    // Each user's most recently listened or updated playlist comes first.
    auto playlists = tx.query(
        "SELECT id, user_id FROM playlists "
        "ORDER BY user_id, COALESCE(last_listened_at, updated_at) DESC, created_at DESC");
    if (!playlists) return playlists.error();
    std::map<std::string, std::int64_t> nextNumber;
    for (const auto& row : playlists->rows) {
        std::int64_t& number = nextNumber[row.text(1)];
        auto r = tx.exec("UPDATE playlists SET sort_order = ? WHERE id = ?", {number, row.text(0)});
        if (!r) return r.error();
        ++number;
    }
    return {};
}

}  // namespace auralcrate::db::migrations::v0_4
