/*
 * Groups the primary links by song with one query, so that later lookups need no database access.
 */
#include "recommend/artist_links.h"

#include "recommend/row_text.h"

namespace auralcrate::recommend {
ArtistLinks ArtistLinks::load(db::Executor& db) {
    ArtistLinks links;
    auto rows = db.query("SELECT song_id, artist_id FROM song_artists WHERE is_primary = 1");
    if (!rows) return links;
    links.primary.reserve(rows->rows.size());
    std::string songScratch, artistScratch;
    for (const db::Row& row : rows->rows)
        links.primary[textAt(row, 0, songScratch)].push_back(textAt(row, 1, artistScratch));
    return links;
}

const std::vector<std::string>& ArtistLinks::primaryOf(const std::string& songId) const {
    // A shared empty list gives an unknown song a valid reference without adding an entry to the
    // map.
    static const std::vector<std::string> kNone;
    auto found = primary.find(songId);
    return found == primary.end() ? kNone : found->second;
}

}  // namespace auralcrate::recommend
