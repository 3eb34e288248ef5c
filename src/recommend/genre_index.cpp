/*
 * Reads the genre links into two maps, one by song and one by artist, and answers lookups from
 * them without going back to the database. Loading passes each row to one of the two add hooks,
 * which file the top genre under its owner. Lookups try the song's own entry first and turn to
 * artists only when it gives nothing to use.
 */
#include "recommend/genre_index.h"

#include <algorithm>

#include "recommend/row_text.h"

namespace auralcrate::recommend {

void GenreIndex::Paths::add(const std::string& topGenreId) {
    all.push_back(topGenreId);
    // Adding rock, jazz, rock leaves three entries in all but only rock, jazz in distinct.
    if (std::find(distinct.begin(), distinct.end(), topGenreId) == distinct.end())
        distinct.push_back(topGenreId);
}

GenreIndex GenreIndex::load(db::Executor& db) {
    GenreIndex index;
    // The LEFT JOIN keeps links without a top genre, so such a song still gets an entry; an inner
    // join would make it look like a song without genres.
    if (auto rows = db.query("SELECT sg.song_id, m.top_genre_id FROM song_genres sg "
                             "LEFT JOIN genre_top_map m ON m.genre_id = sg.genre_id");
        rows) {
        index.songPaths_.reserve(rows->rows.size());
        std::string songScratch, topScratch;
        for (const db::Row& row : rows->rows) {
            const std::string& top = textAt(row, 1, topScratch);
            index.addSongGenre(textAt(row, 0, songScratch), row.isNull(1) ? nullptr : &top);
        }
    }
    if (auto rows = db.query("SELECT ag.artist_id, m.top_genre_id FROM artist_genres ag "
                             "JOIN genre_top_map m ON m.genre_id = ag.genre_id");
        rows) {
        std::string artistScratch, topScratch;
        for (const db::Row& row : rows->rows)
            index.addArtistGenre(textAt(row, 0, artistScratch), textAt(row, 1, topScratch));
    }
    return index;
}

void GenreIndex::addSongGenre(const std::string& songId, const std::string* topGenreId) {
    // The lookup creates the entry even when the top genre is null, and forEachGenreSourcePath
    // relies on that to stay with the song's own links.
    Paths& paths = songPaths_[songId];
    if (topGenreId != nullptr) paths.add(*topGenreId);
}

void GenreIndex::addArtistGenre(const std::string& artistId, const std::string& topGenreId) {
    artistPaths_[artistId].add(topGenreId);
}

// Falls back to the artist even when the song has links but none is mapped, whereas
// genreSourcePaths then gives nothing. The reference points into the index, so it must not outlive
// it.
const std::vector<std::string>& GenreIndex::songTopGenres(const std::string& songId,
                                                          const std::string& artistId) const {
    static const std::vector<std::string> kNone;
    if (auto own = songPaths_.find(songId); own != songPaths_.end() && !own->second.distinct.empty())
        return own->second.distinct;
    if (artistId.empty()) return kNone;
    if (auto artist = artistPaths_.find(artistId); artist != artistPaths_.end())
        return artist->second.distinct;
    return kNone;
}

std::vector<std::string> GenreIndex::genreSourcePaths(const std::string& songId,
                                                      const std::vector<std::string>& primaryArtists) const {
    std::vector<std::string> paths;
    forEachGenreSourcePath(songId, primaryArtists, [&](const std::string& id) { paths.push_back(id); });
    return paths;
}

}  // namespace auralcrate::recommend
