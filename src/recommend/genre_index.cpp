#include "recommend/genre_index.h"

#include <algorithm>

namespace auralcrate::recommend {

void GenreIndex::Paths::add(const std::string& topGenreId) {
    all.push_back(topGenreId);
    if (std::find(distinct.begin(), distinct.end(), topGenreId) == distinct.end())
        distinct.push_back(topGenreId);
}

GenreIndex GenreIndex::load(db::Executor& db) {
    GenreIndex index;
    if (auto rows = db.query("SELECT sg.song_id, m.top_genre_id FROM song_genres sg "
                             "LEFT JOIN genre_top_map m ON m.genre_id = sg.genre_id");
        rows) {
        index.songsWithGenres_.reserve(rows->rows.size());
        index.songPaths_.reserve(rows->rows.size());
        for (const db::Row& row : rows->rows) {
            const std::string top = row.text(1);
            index.addSongGenre(row.text(0), row.isNull(1) ? nullptr : &top);
        }
    }
    if (auto rows = db.query("SELECT ag.artist_id, m.top_genre_id FROM artist_genres ag "
                             "JOIN genre_top_map m ON m.genre_id = ag.genre_id");
        rows) {
        for (const db::Row& row : rows->rows) index.addArtistGenre(row.text(0), row.text(1));
    }
    return index;
}

void GenreIndex::addSongGenre(const std::string& songId, const std::string* topGenreId) {
    songsWithGenres_.insert(songId);
    if (topGenreId != nullptr) songPaths_[songId].add(*topGenreId);
}

void GenreIndex::addArtistGenre(const std::string& artistId, const std::string& topGenreId) {
    artistPaths_[artistId].add(topGenreId);
}

const std::vector<std::string>& GenreIndex::songTopGenres(const std::string& songId,
                                                          const std::string& artistId) const {
    static const std::vector<std::string> kNone;
    if (auto own = songPaths_.find(songId); own != songPaths_.end()) return own->second.distinct;
    if (artistId.empty()) return kNone;
    if (auto artist = artistPaths_.find(artistId); artist != artistPaths_.end())
        return artist->second.distinct;
    return kNone;
}

std::vector<std::string> GenreIndex::genreSourcePaths(const std::string& songId,
                                                      const std::vector<std::string>& primaryArtists) const {
    if (songsWithGenres_.contains(songId)) {
        auto own = songPaths_.find(songId);
        return own == songPaths_.end() ? std::vector<std::string>{} : own->second.all;
    }
    std::vector<std::string> paths;
    for (const auto& artistId : primaryArtists) {
        if (auto artist = artistPaths_.find(artistId); artist != artistPaths_.end())
            paths.insert(paths.end(), artist->second.all.begin(), artist->second.all.end());
    }
    return paths;
}

}  // namespace auralcrate::recommend
