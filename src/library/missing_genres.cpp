/*
 * The count and the list put the same shared condition behind their own SELECT, so a change to
 * what counts as lacking a genre belongs in that constant. Both only read, and both pass query
 * errors on unchanged.
 */
#include "library/missing_genres.h"

#include <string>
#include <variant>

namespace auralcrate::library {

Result<std::int64_t> countSongsWithoutGenre(db::Executor& db) {
    auto row = db.queryRow("SELECT COUNT(*) FROM songs s WHERE " + std::string(kSongWithoutGenreCondition));
    if (!row) return row.error();
    return row->has_value() ? (*row)->integer(0) : 0;
}

Result<std::vector<SongWithoutGenre>> listSongsWithoutGenre(db::Executor& db, std::int64_t limit,
                                                            std::int64_t offset) {
    auto rows = db.query("SELECT s.id, s.title, s.artist, s.album, s.added_at FROM songs s WHERE " +
                             std::string(kSongWithoutGenreCondition) +
                             " ORDER BY s.added_at DESC, s.id DESC LIMIT ? OFFSET ?",
                         {limit, offset});
    if (!rows) return rows.error();
    std::vector<SongWithoutGenre> songs;
    songs.reserve(rows->rows.size());
    for (const auto& row : rows->rows) {
        // Rows are dropped after LIMIT and OFFSET have been applied, so a page can hold fewer
        // songs than the limit without being the last one. The next offset must advance by the
        // limit, not by the number of songs returned.
        if (!std::holds_alternative<std::string>(row.value(0))) continue;
        songs.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4)});
    }
    return songs;
}

}  // namespace auralcrate::library
