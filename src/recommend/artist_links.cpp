#include "recommend/artist_links.h"

namespace auralcrate::recommend {
namespace {

const std::vector<std::string>& lookup(const std::unordered_map<std::string, std::vector<std::string>>& map,
                                       const std::string& songId) {
    static const std::vector<std::string> kNone;
    auto found = map.find(songId);
    return found == map.end() ? kNone : found->second;
}

}  // namespace

ArtistLinks ArtistLinks::load(db::Executor& db) {
    ArtistLinks links;
    auto rows = db.query("SELECT song_id, artist_id, is_primary FROM song_artists");
    if (!rows) return links;
    for (const db::Row& row : rows->rows) {
        std::string songId = row.text(0);
        std::string artistId = row.text(1);
        if (row.integer(2) == 1) links.primary[songId].push_back(artistId);
        links.linked[std::move(songId)].push_back(std::move(artistId));
    }
    return links;
}

const std::vector<std::string>& ArtistLinks::primaryOf(const std::string& songId) const {
    return lookup(primary, songId);
}

const std::vector<std::string>& ArtistLinks::linkedOf(const std::string& songId) const {
    return lookup(linked, songId);
}

}  // namespace auralcrate::recommend
