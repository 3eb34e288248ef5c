// How much the user lets songs, artists and top genres play through: a
// smoothed non-skip rate per id, from the weighted listens.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "recommend/library_snapshot.h"
#include "recommend/listen_totals.h"

namespace auralcrate::recommend {

// The user's listened songs in the library's numbering.
struct ListenedSongs {
    std::vector<const SongListenTotals*> bySong;  // by song index; null when not heard
    // The songs the library knows, in the totals' own order, which decides
    // the order in which the artist and genre sums add up.
    std::vector<std::pair<SongIndex, const SongListenTotals*>> inOrder;
    bool anyInMode = false;  // over every listened song, known or not
};
// Points into `totals`, which must outlive the result.
ListenedSongs numberListens(const ListenTotals& totals, const LibrarySnapshot& library);

struct UserAffinity {
    std::vector<std::optional<double>> song;    // by song index
    std::vector<std::optional<double>> artist;  // by primary artist index
    std::vector<std::optional<double>> genre;   // by top-genre index
};

// (total - skips + 1) / (total + 2), or 0.5 when nothing weighs.
double smoothedNonSkipRate(const WeightedCounts& counts);

// The three maps over the listens in the mode; when the mode has no listens
// at all, over every listen instead. A listen counts for each primary artist
// of its song and once for every genre-to-top-genre path of its song.
UserAffinity getUserAffinity(const ListenedSongs& listened, const LibrarySnapshot& library);

// The mean of the terms present: the song's value, its primary artist's (none
// for no artist), and the mean over its top genres that have one; 0.5 when
// none is present.
double calculateAffinityScore(SongIndex song, std::optional<ArtistIndex> primaryArtist,
                              const std::vector<TopGenreIndex>& topGenres, const UserAffinity& affinity);

}  // namespace auralcrate::recommend
