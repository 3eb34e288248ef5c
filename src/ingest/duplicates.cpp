#include "ingest/duplicates.h"

#include "library/artists.h"

namespace auralcrate::ingest {

Duplicates findDuplicates(db::Executor& db, const std::string& artist, const std::string& title) {
    Duplicates found;
    auto rows = db.query(
        "SELECT s.id, EXISTS (SELECT 1 FROM song_artists sa WHERE sa.song_id = s.id), "
        "s.duration <= 0 OR EXISTS (SELECT 1 FROM damaged_imports d WHERE d.song_id = s.id) "
        "FROM songs s WHERE s.status = 'ready' AND LOWER(TRIM(s.artist)) = LOWER(TRIM(?)) "
        "AND LOWER(TRIM(s.title)) = LOWER(TRIM(?))",
        {artist, title});
    if (!rows) return found;
    for (const auto& row : rows->rows) {
        found.songIds.push_back(row.text(0));
        if (row.integer(1) == 0) found.withoutArtists.push_back(row.text(0));
        if (row.integer(2) != 0) found.keepSource = true;
    }
    return found;
}

Status repairArtistLinks(db::Database& db, const std::vector<std::string>& songIds,
                         const std::string& artistText) {
    std::vector<std::string> names = library::parseArtists(artistText);
    if (songIds.empty() || names.empty()) return {};
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    for (const auto& id : songIds) {
        // Another file of the pass may have repaired it meanwhile.
        auto linked = tx->queryRow("SELECT COUNT(*) FROM song_artists WHERE song_id = ?", {id});
        if (!linked) return linked.error();
        if (linked->has_value() && (*linked)->integer(0) > 0) continue;
        if (Status made = library::linkSongToArtists(*tx, id, names); !made) return made;
    }
    return tx->commit();
}

}  // namespace auralcrate::ingest
