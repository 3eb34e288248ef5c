// How much the user lets songs, artists and top genres play through: a
// smoothed non-skip rate per id, from the weighted listens.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "recommend/artist_links.h"
#include "recommend/genre_index.h"
#include "recommend/listen_totals.h"

namespace auralcrate::recommend {

struct UserAffinity {
    std::unordered_map<std::string, double> song;    // by song id
    std::unordered_map<std::string, double> artist;  // by primary artist id
    std::unordered_map<std::string, double> genre;   // by top-genre id
};

// (total - skips + 1) / (total + 2), or 0.5 when nothing weighs.
double smoothedNonSkipRate(const WeightedCounts& counts);

// The three maps over the listens in the mode; when the mode has no listens
// at all, over every listen instead. A listen counts for each primary artist
// of its song and once for every genre-to-top-genre path of its song.
UserAffinity getUserAffinity(const ListenTotals& totals, const ArtistLinks& links, const GenreIndex& genres);

// The mean of the terms present: the song's value, its primary artist's, and
// the mean over its top genres that have one; 0.5 when none is present.
double calculateAffinityScore(const std::string& songId, const std::string& primaryArtistId,
                              const std::vector<std::string>& topGenres, const UserAffinity& affinity);

}  // namespace auralcrate::recommend
