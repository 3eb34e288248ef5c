// The library rows of a recommendation that do not depend on the user: the
// candidate songs, the primary-artist links and the genre paths of every song
// and artist, with each id numbered once so that a computation looks nothing
// up by text. Kept between computations for exactly as long as the library
// version (db/library_version.h) stays the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::recommend {

using SongIndex = std::uint32_t;
using ArtistIndex = std::uint32_t;
using TopGenreIndex = std::uint32_t;

class LibrarySnapshot {
public:
    // A ready song with a genre, its own or an artist's (any position).
    struct Candidate {
        SongIndex song = 0;
        std::string title;
        std::string artist;  // the song's artist text
        std::int64_t addedAt = 0;
    };

    // Moved, never copied: the numbering's ids are referred to by pointer.
    LibrarySnapshot() = default;
    LibrarySnapshot(const LibrarySnapshot&) = delete;
    LibrarySnapshot& operator=(const LibrarySnapshot&) = delete;
    LibrarySnapshot(LibrarySnapshot&&) = default;
    LibrarySnapshot& operator=(LibrarySnapshot&&) = default;

    // Reads the library in four statements (after the number of songs, to
    // make room). Fails only when the candidates cannot be
    // read; a failing read of the links or the genres leaves its part empty
    // (its songs have no primary artist or no top genres) and `complete` false.
    static Result<LibrarySnapshot> load(db::Executor& db);

    // Fill hooks (load uses them; tests build small libraries with them), each
    // in the order the rows come. A null top genre is a genre link that maps
    // onto no top genre.
    void addPrimaryLink(std::string_view songId, std::string_view artistId);
    void addSongGenre(std::string_view songId, const std::string_view* topGenreId);
    void addArtistGenre(std::string_view artistId, std::string_view topGenreId);
    void addCandidate(std::string_view songId, std::string_view title, std::string_view artist,
                      std::int64_t addedAt);

    std::optional<SongIndex> findSong(std::string_view songId) const;
    std::optional<ArtistIndex> findArtist(std::string_view artistId) const;
    std::size_t songCount() const { return songs_.size(); }
    std::size_t artistCount() const { return artistIds_.size(); }
    std::size_t topGenreCount() const { return topGenreIds_.size(); }
    const std::string& songId(SongIndex song) const { return *songs_[song].id; }
    const std::string& artistId(ArtistIndex artist) const { return *artistIds_[artist]; }

    const std::vector<Candidate>& candidates() const { return candidates_; }
    // Primary artists of the song, in link order (usually one).
    const std::vector<ArtistIndex>& primaryArtists(SongIndex song) const { return songs_[song].primaries; }

    // The distinct top genres of the song's own genres; when there are none,
    // those of the artist's genres (none for no artist).
    const std::vector<TopGenreIndex>& songTopGenres(SongIndex song, std::optional<ArtistIndex> artist) const;

    // Every genre-to-top-genre path of the song's genre source, in order (a
    // top genre may repeat): its own genre links, or, for a song without
    // any, the genres of its primary artists.
    template <typename Visit>
    void forEachGenreSourcePath(SongIndex song, Visit&& visit) const {
        const SongEntry& entry = songs_[song];
        if (entry.hasOwnGenres) {
            for (TopGenreIndex id : entry.ownGenres.all) visit(id);
            return;
        }
        for (ArtistIndex artist : entry.primaries) {
            for (TopGenreIndex id : artistGenres_[artist].all) visit(id);
        }
    }

    // False when a read of the links or the genres failed: such a snapshot
    // serves its computation but is not kept.
    bool complete = true;

private:
    struct GenrePaths {
        std::vector<TopGenreIndex> all;       // with repeats, one per path
        std::vector<TopGenreIndex> distinct;  // first-seen order
        void add(TopGenreIndex id);
    };
    struct SongEntry {
        const std::string* id = nullptr;  // the key in songIndex_
        std::vector<ArtistIndex> primaries;
        bool hasOwnGenres = false;  // at least one own genre link, mapped or not
        GenrePaths ownGenres;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Numbering = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

    SongIndex songOf(std::string_view songId);
    ArtistIndex artistOf(std::string_view artistId);
    TopGenreIndex topGenreOf(std::string_view topGenreId);

    Numbering songIndex_, artistIndex_, topGenreIndex_;
    std::vector<SongEntry> songs_;
    std::vector<const std::string*> artistIds_, topGenreIds_;  // keys of the numberings
    std::vector<GenrePaths> artistGenres_;
    std::vector<Candidate> candidates_;
};

// The snapshot of the database's current library: the one kept beside the
// connection while the library version is unchanged, else read afresh (and
// kept when complete and the version could be read). Fails only when the
// candidates cannot be read.
Result<std::shared_ptr<const LibrarySnapshot>> currentLibrary(db::Database& db);

}  // namespace auralcrate::recommend
