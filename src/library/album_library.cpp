/*
 * Keeps the links between users and albums with plain SQL on the executor the caller passes, so
 * the caller decides whether a call joins a transaction. Database errors are handed back
 * unchanged.
 */
#include "library/album_library.h"

#include <fmt/format.h>

namespace auralcrate::library {

Result<bool> albumInLibrary(db::Executor& db, const std::string& userId, const std::string& albumId) {
    auto row = db.queryRow("SELECT COUNT(*) FROM user_album_links WHERE user_id = ? AND album_id = ?",
                           {userId, albumId});
    if (!row) return row.error();
    return row->has_value() && (*row)->integer(0) > 0;
}

Status addAlbumToLibrary(db::Executor& db, const std::string& userId, const std::string& albumId,
                         std::int64_t now) {
    // The album is looked up first so that an unknown id is answered with notFound instead of
    // reaching the insert.
    auto album = db.queryRow("SELECT id FROM albums WHERE id = ?", {albumId});
    if (!album) return album.error();
    if (!album->has_value()) return notFound("album not found");
    auto linked =
        db.exec("INSERT OR IGNORE INTO user_album_links (user_id, album_id, created_at) VALUES (?, ?, ?)",
                {userId, albumId, now});
    if (!linked) return linked.error();
    return {};
}

Status removeAlbumFromLibrary(db::Executor& db, const std::string& userId, const std::string& albumId) {
    auto removed =
        db.exec("DELETE FROM user_album_links WHERE user_id = ? AND album_id = ?", {userId, albumId});
    if (!removed) return removed.error();
    return {};
}

Result<std::vector<AlbumCard>> listLibraryAlbums(db::Executor& db, const std::string& userId) {
    // kAlbumCardSelect has to name the albums table a and end before any WHERE, because the
    // filter, grouping and order are appended here. The user id stays a bound parameter.
    auto rows =
        db.query(fmt::format("{} WHERE a.id IN (SELECT album_id FROM user_album_links WHERE user_id = ?) "
                             "GROUP BY a.id ORDER BY a.name",
                             kAlbumCardSelect),
                 {userId});
    if (!rows) return rows.error();
    std::vector<AlbumCard> cards;
    cards.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) {
        // A card that can't be read is skipped, so the result may be shorter than the row count
        // reserved above.
        if (auto card = readAlbumCard(row)) cards.push_back(std::move(*card));
    }
    return cards;
}

}  // namespace auralcrate::library
