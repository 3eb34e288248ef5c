/*
 * Scores a candidate song and puts scored songs into a partly random order. A slider's side of 0.5
 * picks which way its term points, and its distance from 0.5 sets the term's weight. Noise on the
 * score and the shuffle bonus both draw from the source passed in, so a fixed source makes the
 * results repeatable.
 */
#include "recommend/scoring.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace auralcrate::recommend {
namespace {

constexpr double kPlaysForFullFamiliarity = 10;
constexpr double kExplorationGenrePenalty = 0.3;
constexpr double kRecencyHalfLifeDays = 30;
constexpr double kAffinityWeight = 0.4;
constexpr double kSongHintFactor = 0.75;
constexpr double kArtistHintFactor = 0.55;
constexpr double kHintBiasFactor = 0.22;
constexpr double kNoiseSpread = 0.1;  // scores move by up to +-0.05
constexpr double kShuffleBonusSpread = 0.2;

double sliderWeight(double value) {
    return 2 * std::abs(value - 0.5);
}

}  // namespace

ScoreBreakdown scoreSongWithBreakdown(const SongContext& song, const UserPreferences& effective,
                                      RandomSource& random) {
    ScoreBreakdown parts;
    // 5 plays give 0.5, 10 or more give 1; a slider at or below 0.5 turns this round to favour
    // rarely played songs.
    const double plays = std::min(song.playCount / kPlaysForFullFamiliarity, 1.0);
    parts.familiarity = effective.familiarity > 0.5 ? plays : 1 - plays;

    // Above 0.5 a full genre match costs 0.3, leaving 0.7.
    parts.exploration =
        effective.exploration > 0.5 ? 1 - kExplorationGenrePenalty * song.genreMatch : song.genreMatch;

    // A lastPlayedDays of exactly 0 falls back to addedDays.
    const double days = song.lastPlayedDays == 0 ? song.addedDays : song.lastPlayedDays;
    // A hyperbolic fall, not an exponential one: 1 at 0 days, 0.5 at 30, 0.25 at 90.
    const double fresh = 1 / (days / kRecencyHalfLifeDays + 1);
    parts.recency = effective.recency > 0.5 ? fresh : 1 - fresh;

    parts.affinity = song.affinityScore;
    const double wF = sliderWeight(effective.familiarity);
    const double wE = sliderWeight(effective.exploration);
    const double wR = sliderWeight(effective.recency);
    // The fixed affinity weight keeps the divisor at 0.4 or more, so all sliders at 0.5 leave the
    // affinity alone rather than dividing by zero.
    double base = (wF * parts.familiarity + wE * parts.exploration + wR * parts.recency +
                   kAffinityWeight * parts.affinity) /
                  (wF + wE + wR + kAffinityWeight);

    parts.hintBias =
        std::clamp(kSongHintFactor * song.songHint + kArtistHintFactor * song.artistHint, -1.0, 1.0);
    // Clamped before the noise, so the final score can lie slightly outside 0..1.
    base = std::clamp(base + kHintBiasFactor * parts.hintBias, 0.0, 1.0);
    parts.score = base + (random.uniform() - 0.5) * kNoiseSpread;
    return parts;
}

std::vector<std::size_t> weightedShuffleOrder(std::vector<double>& scores, RandomSource& random) {
    for (double& score : scores) score += random.uniform() * kShuffleBonusSpread;
    // A stable sort's result depends only on the keys and their first order,
    // so sorting indexes gives the songs' order exactly.
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    return order;
}

void shuffleWithWeights(std::vector<ScoredSong>& songs, RandomSource& random) {
    std::vector<double> scores;
    scores.reserve(songs.size());
    for (const auto& song : songs) scores.push_back(song.score);
    const std::vector<std::size_t> order = weightedShuffleOrder(scores, random);
    std::vector<ScoredSong> sorted;
    sorted.reserve(songs.size());
    for (std::size_t i : order) {
        // The order holds each index once, so no song is moved from twice; i is the position
        // before the sort, for songs and scores alike.
        sorted.push_back(std::move(songs[i]));
        sorted.back().score = scores[i];
    }
    songs = std::move(sorted);
}

}  // namespace auralcrate::recommend
