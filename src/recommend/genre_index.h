// The genre paths of the whole library, read in two statements so that a
// recommendation computation needs no query per candidate: each song's own
// genres and each artist's genres, mapped onto top genres.
#pragma once

#include <string>
#include <unordered_map>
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
    // The same paths handed to `visit` in the same order, without a copy.
    template <typename Visit>
    void forEachGenreSourcePath(const std::string& songId, const std::vector<std::string>& primaryArtists,
                                Visit&& visit) const {
        if (auto own = songPaths_.find(songId); own != songPaths_.end()) {
            for (const auto& id : own->second.all) visit(id);
            return;
        }
        for (const auto& artistId : primaryArtists) {
            if (auto artist = artistPaths_.find(artistId); artist != artistPaths_.end())
                for (const auto& id : artist->second.all) visit(id);
        }
    }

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
    // An entry for every song with at least one own genre link, mapped or
    // not (its paths are empty when none is mapped).
    std::unordered_map<std::string, Paths> songPaths_;
    std::unordered_map<std::string, Paths> artistPaths_;
};

}  // namespace auralcrate::recommend
