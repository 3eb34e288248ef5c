/*
 * Turns weighted listens into smoothed non-skip rates and averages these into an affinity value
 * per candidate. numberListens first maps song ids to library indexes, getUserAffinity then sums
 * the counts per song, artist and top genre, and calculateAffinityScore reads the finished tables
 * by index. The indexes must come from the same library snapshot throughout, since the tables are
 * sized by it and read without a bounds check.
 */
#include "recommend/affinity.h"

namespace auralcrate::recommend {
namespace {

// Sums per index; an index is present once anything was added to it.
std::vector<std::optional<double>> rates(const std::vector<WeightedCounts>& counts) {
    std::vector<std::optional<double>> out(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i].any) out[i] = smoothedNonSkipRate(counts[i]);
    }
    return out;
}

}  // namespace

ListenedSongs numberListens(const ListenTotals& totals, const LibrarySnapshot& library) {
    ListenedSongs listened;
    listened.bySong.assign(library.songCount(), nullptr);
    listened.inOrder.reserve(totals.size());
    for (const auto& [songId, song] : totals) {
        // Set before the lookup, so in-mode listens to a song outside the library still keep
        // getUserAffinity from falling back to all listens.
        if (song.inMode.any) listened.anyInMode = true;
        // A song the library does not know has no candidate, no artist and
        // no genre: its listens count for nothing the scores read.
        const std::optional<SongIndex> index = library.findSong(songId);
        if (!index) continue;
        listened.bySong[*index] = &song;
        listened.inOrder.emplace_back(*index, &song);
    }
    return listened;
}

double smoothedNonSkipRate(const WeightedCounts& counts) {
    if (counts.total <= 0) return 0.5;
    // The added constants pull small samples towards 0.5: one unskipped listen gives 2/3, ten give
    // 11/12.
    return (counts.total - counts.skips + 1) / (counts.total + 2);
}

UserAffinity getUserAffinity(const ListenedSongs& listened, const LibrarySnapshot& library) {
    std::vector<WeightedCounts> songs(library.songCount()), artists(library.artistCount()),
        topGenres(library.topGenreCount());
    for (const auto& [song, totals] : listened.inOrder) {
        // Chosen for the whole user, not per song: once the mode has listens, a song heard only
        // outside it gets no rate.
        const WeightedCounts& counts = listened.anyInMode ? totals->inMode : totals->all;
        if (!counts.any) continue;
        songs[song].add(counts);
        for (ArtistIndex artist : library.primaryArtists(song)) artists[artist].add(counts);
        library.forEachGenreSourcePath(song,
                                       [&](TopGenreIndex topGenre) { topGenres[topGenre].add(counts); });
    }
    return UserAffinity{rates(songs), rates(artists), rates(topGenres)};
}

double calculateAffinityScore(SongIndex song, std::optional<ArtistIndex> primaryArtist,
                              const std::vector<TopGenreIndex>& topGenres, const UserAffinity& affinity) {
    double sum = 0;
    int terms = 0;
    if (const auto& value = affinity.song[song]) {
        sum += *value;
        ++terms;
    }
    if (primaryArtist) {
        if (const auto& value = affinity.artist[*primaryArtist]) {
            sum += *value;
            ++terms;
        }
    }
    double genreSum = 0;
    int genreTerms = 0;
    for (TopGenreIndex id : topGenres) {
        if (const auto& value = affinity.genre[id]) {
            genreSum += *value;
            ++genreTerms;
        }
    }
    // The genres form one term however many there are: song 0.9, artist 0.6 and genres 0.4 and 0.8
    // give (0.9 + 0.6 + 0.6) / 3 = 0.7.
    if (genreTerms > 0) {
        sum += genreSum / genreTerms;
        ++terms;
    }
    return terms == 0 ? 0.5 : sum / terms;
}

}  // namespace auralcrate::recommend
