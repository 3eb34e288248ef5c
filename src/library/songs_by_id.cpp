#include "library/songs_by_id.h"

#include <map>

#include "db/value_list.h"
#include "library/artists.h"

namespace auralcrate::library {
Result<std::vector<SongItem>> fetchReadySongsByIds(db::Executor& db, const std::vector<std::string>& ids) {
    std::vector<SongItem> songs;
    if (ids.empty()) return songs;
    // "+status": almost every song is ready, so the status index would walk
    // the whole library where the listed ids need one look-up each.
    auto rows = db.query("SELECT " + std::string(kSongItemColumns) +
                             " FROM songs WHERE +status = 'ready' AND id IN " + db::kValueList,
                         {db::valueList(ids)});
    if (!rows) return rows.error();
    std::map<std::string, SongItem> byId;
    for (const db::Row& row : rows->rows) {
        if (auto song = scanSongForAutoplay(row)) byId.emplace(song->id, std::move(*song));
    }
    for (const std::string& id : ids) {
        if (auto found = byId.find(id); found != byId.end()) songs.push_back(found->second);
    }
    return songs;
}

Status fillWithRandomSongs(db::Executor& db, std::vector<SongItem>& songs, std::int64_t count) {
    const auto present = static_cast<std::int64_t>(songs.size());
    if (present >= count) return {};
    std::vector<std::string> presentIds;
    for (const SongItem& song : songs) {
        if (!song.id.empty()) presentIds.push_back(song.id);
    }
    db::Params params;
    // The random draw reads only the status index (which holds the id), and
    // the rows of the drawn songs are looked up afterwards, in the drawn order.
    std::string sql = "SELECT " + std::string(kSongItemColumns) +
                      " FROM (SELECT rowid AS song_row, RANDOM() AS draw FROM songs WHERE status = 'ready'";
    if (!presentIds.empty()) {
        sql += std::string(" AND id NOT IN ") + db::kValueList;
        params.push_back(db::valueList(presentIds));
    }
    sql += " ORDER BY draw LIMIT ?) drawn JOIN songs ON songs.rowid = drawn.song_row ORDER BY drawn.draw";
    params.emplace_back(count - present);
    auto rows = db.query(sql, params);
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) {
        if (auto song = scanSongForAutoplay(row)) songs.push_back(std::move(*song));
    }
    return {};
}

}  // namespace auralcrate::library
