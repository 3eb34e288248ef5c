// The score of one candidate: a weighted blend of familiarity, exploration,
// recency and affinity terms, a hint bias, and a little noise.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "recommend/preferences.h"
#include "recommend/random_source.h"

namespace auralcrate::recommend {

// The features of one candidate song.
struct SongContext {
    std::string id;
    std::string title;
    std::string artist;    // the song's artist text
    double playCount = 0;  // recency-weighted number of listens
    double lastPlayedDays = 0;
    double addedDays = 0;
    double genreMatch = 0.5;  // 0..1, the share of the context song's top genres it has
    double affinityScore = 0;
    double songHint = 0;    // -1..1
    double artistHint = 0;  // -1..1
};

struct ScoreBreakdown {
    double score = 0;
    double familiarity = 0;  // f
    double exploration = 0;  // x
    double recency = 0;      // r
    double affinity = 0;
    double hintBias = 0;  // h, clamped, before its factor
};

// Draws one value from the random source for the noise.
ScoreBreakdown scoreSongWithBreakdown(const SongContext& song, const UserPreferences& effective,
                                      RandomSource& random);

struct ScoredSong {
    std::string id;
    std::string title;
    std::string artist;
    double score = 0;
};

// Adds a fresh uniform bonus of 0..0.2 to every score, then orders by score,
// highest first; equal scores keep their order.
void shuffleWithWeights(std::vector<ScoredSong>& songs, RandomSource& random);

// The same shuffle over bare scores: raises each score by its bonus (drawn
// in index order) and returns the indexes in the order shuffleWithWeights
// would put the songs, without moving any song.
std::vector<std::size_t> weightedShuffleOrder(std::vector<double>& scores, RandomSource& random);

}  // namespace auralcrate::recommend
