// The genre paths of the whole library, read in two statements so that a
// recommendation computation needs no query per candidate: each song's own
// genres and each artist's genres, mapped onto top genres.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/database.h"

namespace auralcrate::recommend {

class GenreIndex {
public:
    // Reads the genre links of all songs and artists. A failing read leaves
    // its part empty: the affected songs simply have no top genres.
    static GenreIndex load(db::Executor& db);

    // The distinct top genres of the song's own genres; when there are none,
    // those of the given artist's genres (an empty artist id gives none).
    const std::vector<std::string>& songTopGenres(const std::string& songId,
                                                  const std::string& artistId) const;

    // Every genre-to-top-genre path of the song's genre source (a top genre
    // may repeat): its own genre links, or, for a song without any, the
    // genres of its primary artists.
    std::vector<std::string> genreSourcePaths(const std::string& songId,
                                              const std::vector<std::string>& primaryArtists) const;

    // Fill hooks (load uses them; tests build small indexes with them). A
    // null top genre is a genre link that maps onto no top genre.
    void addSongGenre(const std::string& songId, const std::string* topGenreId);
    void addArtistGenre(const std::string& artistId, const std::string& topGenreId);

private:
    struct Paths {
        std::vector<std::string> all;       // with repeats, one per path
        std::vector<std::string> distinct;  // first-seen order
        void add(const std::string& topGenreId);
    };
    // Songs with at least one own genre link, mapped or not.
    std::unordered_set<std::string> songsWithGenres_;
    std::unordered_map<std::string, Paths> songPaths_;
    std::unordered_map<std::string, Paths> artistPaths_;
};

}  // namespace auralcrate::recommend
