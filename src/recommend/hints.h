// A user's song and artist hints: explicit wishes to hear more or less of a
// song, or less of an artist, and the dislike of an artist inferred from
// enough disliked songs. The recommender adds them to a song's score as a bias.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::recommend {

inline constexpr double kHintMore = 1.0;
inline constexpr double kHintLess = -1.0;
inline constexpr double kInferredArtistDislike = -0.65;
inline constexpr const char* kExplicitHintSource = "explicit";
inline constexpr const char* kInferredHintSource = "inferred";
inline constexpr const char* kInvalidHintActionMessage = "invalid hint action";

// Weights are kept within -1..1 whenever they are written or read.
double clampHintWeight(double weight);

// The user's hints as the recommender reads them, by song id and artist id.
struct HintSnapshot {
    std::unordered_map<std::string, double> song;
    std::unordered_map<std::string, double> artist;
};

// The state of one artist's hints after a refresh.
struct ArtistHintStatus {
    std::string artistId;
    double explicitWeight = 0;  // 0 when there is none
    double inferred = 0;        // the inferred dislike, or 0
    double effective = 0;       // the explicit weight when non-zero, else the inferred one
    std::int64_t threshold = 0;
    std::int64_t dislikedCount = 0;
    std::int64_t songCount = 0;
};

struct HintChange {
    std::string source;  // "explicit", or "" after "clear"
    double weight = 0;
};

// True for the error the setters answer to an action they do not know.
bool isInvalidHintAction(const Error& error);

// "more" (+1) and "less" (-1) store an explicit hint, "clear" deletes it.
Result<HintChange> setSongHint(db::Executor& db, const Clock& clock, const std::string& userId,
                               const std::string& songId, const std::string& action);

// "less" stores the explicit -1, "clear" deletes the explicit hint (an
// inferred one stays); "more" is not an artist action.
Result<HintChange> setArtistHint(db::Executor& db, const Clock& clock, const std::string& userId,
                                 const std::string& artistId, const std::string& action);

// The refreshed status, as far as it was computed when a step failed.
struct ArtistHintRefresh {
    ArtistHintStatus status;
    std::optional<Error> error;
};

// Stores or removes the inferred dislike of the artist: stored once the user
// has disliked max(2, ceil(log2(max(2, songCount)))) of the artist's songs.
ArtistHintRefresh refreshInferredArtistHint(db::Executor& db, const Clock& clock, const std::string& userId,
                                            const std::string& artistId);

// Explicit artist hints win over inferred ones, newer over older. Never
// fails: a failing query leaves its map empty (a failing song-hint query
// also skips the artist hints).
HintSnapshot loadUserHints(db::Executor& db, const std::string& userId);

// One stored artist hint, as the hint listing shows it.
struct StoredArtistHint {
    std::string artistId;
    std::string source;
    double weight = 0;
};
// All of the user's artist hints, explicit and inferred, newest first; a
// failing query gives none, an unreadable row is skipped.
std::vector<StoredArtistHint> listArtistHints(db::Executor& db, const std::string& userId);

// The primary artist of a song; nullopt when it has none or the read fails.
std::optional<std::string> primaryArtistOf(db::Executor& db, const std::string& songId);

}  // namespace auralcrate::recommend
