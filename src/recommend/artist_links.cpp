#include "recommend/artist_links.h"

namespace auralcrate::recommend {
ArtistLinks ArtistLinks::load(db::Executor& db) {
    ArtistLinks links;
    auto rows = db.query("SELECT song_id, artist_id FROM song_artists WHERE is_primary = 1");
    if (!rows) return links;
    links.primary.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) links.primary[row.text(0)].push_back(row.text(1));
    return links;
}

const std::vector<std::string>& ArtistLinks::primaryOf(const std::string& songId) const {
    static const std::vector<std::string> kNone;
    auto found = primary.find(songId);
    return found == primary.end() ? kNone : found->second;
}

}  // namespace auralcrate::recommend
