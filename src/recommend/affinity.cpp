#include "recommend/affinity.h"

namespace auralcrate::recommend {
namespace {

using CountsById = std::unordered_map<std::string, WeightedCounts>;

std::unordered_map<std::string, double> rates(const CountsById& counts) {
    std::unordered_map<std::string, double> out;
    out.reserve(counts.size());
    for (const auto& [id, c] : counts) out.emplace(id, smoothedNonSkipRate(c));
    return out;
}

bool anyInMode(const ListenTotals& totals) {
    for (const auto& [id, song] : totals) {
        if (song.inMode.any) return true;
    }
    return false;
}

}  // namespace

double smoothedNonSkipRate(const WeightedCounts& counts) {
    if (counts.total <= 0) return 0.5;
    return (counts.total - counts.skips + 1) / (counts.total + 2);
}

UserAffinity getUserAffinity(const ListenTotals& totals, const ArtistLinks& links, const GenreIndex& genres) {
    const bool useMode = anyInMode(totals);
    CountsById songs, artists, topGenres;
    for (const auto& [songId, song] : totals) {
        const WeightedCounts& counts = useMode ? song.inMode : song.all;
        if (!counts.any) continue;
        songs[songId].add(counts);
        const auto& primaries = links.primaryOf(songId);
        for (const auto& artistId : primaries) artists[artistId].add(counts);
        genres.forEachGenreSourcePath(
            songId, primaries, [&](const std::string& topGenreId) { topGenres[topGenreId].add(counts); });
    }
    return UserAffinity{rates(songs), rates(artists), rates(topGenres)};
}

double calculateAffinityScore(const std::string& songId, const std::string& primaryArtistId,
                              const std::vector<std::string>& topGenres, const UserAffinity& affinity) {
    double sum = 0;
    int terms = 0;
    if (auto found = affinity.song.find(songId); found != affinity.song.end()) {
        sum += found->second;
        ++terms;
    }
    if (!primaryArtistId.empty()) {
        if (auto found = affinity.artist.find(primaryArtistId); found != affinity.artist.end()) {
            sum += found->second;
            ++terms;
        }
    }
    double genreSum = 0;
    int genreTerms = 0;
    for (const auto& id : topGenres) {
        if (auto found = affinity.genre.find(id); found != affinity.genre.end()) {
            genreSum += found->second;
            ++genreTerms;
        }
    }
    if (genreTerms > 0) {
        sum += genreSum / genreTerms;
        ++terms;
    }
    return terms == 0 ? 0.5 : sum / terms;
}

}  // namespace auralcrate::recommend
