#include "recommend/genre_index.h"

#include <algorithm>

namespace auralcrate::recommend {
namespace {

std::vector<std::string> distinct(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

}  // namespace

GenreIndex GenreIndex::load(db::Executor& db) {
    GenreIndex index;
    if (auto rows = db.query("SELECT sg.song_id, m.top_genre_id FROM song_genres sg "
                             "LEFT JOIN genre_top_map m ON m.genre_id = sg.genre_id");
        rows) {
        for (const db::Row& row : rows->rows) {
            const std::string top = row.text(1);
            index.addSongGenre(row.text(0), row.isNull(1) ? nullptr : &top);
        }
    }
    if (auto rows = db.query("SELECT ag.artist_id, m.top_genre_id FROM artist_genres ag "
                             "LEFT JOIN genre_top_map m ON m.genre_id = ag.genre_id");
        rows) {
        for (const db::Row& row : rows->rows) {
            const std::string top = row.text(1);
            index.addArtistGenre(row.text(0), row.isNull(1) ? nullptr : &top);
        }
    }
    return index;
}

void GenreIndex::addSongGenre(const std::string& songId, const std::string* topGenreId) {
    songsWithGenres_.insert(songId);
    if (topGenreId != nullptr) songPaths_[songId].push_back(*topGenreId);
}

void GenreIndex::addArtistGenre(const std::string& artistId, const std::string* topGenreId) {
    artistsWithGenres_.insert(artistId);
    if (topGenreId != nullptr) artistPaths_[artistId].push_back(*topGenreId);
}

bool GenreIndex::hasAnyGenre(const std::string& songId, const std::vector<std::string>& linkedArtists) const {
    if (songsWithGenres_.contains(songId)) return true;
    return std::any_of(linkedArtists.begin(), linkedArtists.end(),
                       [this](const std::string& artistId) { return artistsWithGenres_.contains(artistId); });
}

std::vector<std::string> GenreIndex::songTopGenres(const std::string& songId,
                                                   const std::string& artistId) const {
    if (auto own = songPaths_.find(songId); own != songPaths_.end()) return distinct(own->second);
    if (artistId.empty()) return {};
    if (auto artist = artistPaths_.find(artistId); artist != artistPaths_.end())
        return distinct(artist->second);
    return {};
}

std::vector<std::string> GenreIndex::genreSourcePaths(const std::string& songId,
                                                      const std::vector<std::string>& primaryArtists) const {
    if (songsWithGenres_.contains(songId)) {
        auto own = songPaths_.find(songId);
        return own == songPaths_.end() ? std::vector<std::string>{} : own->second;
    }
    std::vector<std::string> paths;
    for (const auto& artistId : primaryArtists) {
        if (auto artist = artistPaths_.find(artistId); artist != artistPaths_.end())
            paths.insert(paths.end(), artist->second.begin(), artist->second.end());
    }
    return paths;
}

}  // namespace auralcrate::recommend
