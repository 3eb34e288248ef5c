/*
 * Turns a user's listening history, library and recommendations into ranked lists of song ids.
 * Four of the builders are one SQL query each, run through loadIDs, and the two based on old
 * listens share heardBefore and differ only in cutoff and sort order. buildYouMightLike instead
 * takes a ranked list from the recommender and filters it in memory. Each result is bounded by
 * candidateLimit, which is larger than the playlist so that the later song choice has spare
 * candidates to pick from.
 */
#include "foryou/builders.h"

#include <algorithm>
#include <set>

#include "auth/liked_playlist.h"
#include "db/value_list.h"
#include "library/artists.h"

namespace auralcrate::foryou {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMaxCandidates = 300;
constexpr std::int64_t kDefaultCandidates = 30;
constexpr std::int64_t kMaxRecommendations = 240;

// Expects the surrounding query to name the songs table "s" and brings one placeholder of its own
// for the user id, so that id must be bound at the place where the fragment is joined in.
constexpr const char* kUnheard =
    "NOT EXISTS (SELECT 1 FROM listening_history h WHERE h.user_id = ? AND h.song_id = s.id)";

// The ids of the first column in the query's order, empty and repeated ids dropped.
Result<std::vector<std::string>> loadIDs(db::Executor& db, const std::string& sql, const db::Params& params) {
    auto rows = db.query(sql, params);
    if (!rows) return rows.error();
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const db::Row& row : rows->rows) {
        std::string id = row.text(0);
        // insert reports false for an id already seen, so a repeated id keeps its first and best
        // rank.
        if (!id.empty() && seen.insert(id).second) ids.push_back(std::move(id));
    }
    return ids;
}

// The user's heard ready songs whose latest listen is at or before the cutoff.
Result<std::vector<std::string>> heardBefore(const BuildInput& input, std::int64_t cutoff,
                                             const char* orderBy) {
    // The cutoff is tested on MAX(played_at) after grouping: a song heard both 100 days ago and
    // yesterday fails a 30-day cutoff, while a WHERE on played_at would let it in through the old
    // listen. orderBy becomes part of the SQL text, since an expression cannot be bound, so
    // callers must pass fixed text.
    return loadIDs(input.engine.db,
                   std::string("SELECT h.song_id FROM listening_history h JOIN songs s ON s.id = h.song_id "
                               "WHERE h.user_id = ? AND s.status = 'ready' GROUP BY h.song_id "
                               "HAVING MAX(h.played_at) <= ? ORDER BY ") +
                       orderBy + " LIMIT ?",
                   {input.userId, cutoff, candidateLimit(input.settings)});
}

// Counts back in whole 86400-second steps from the current second, not from midnight: 7 days is
// 604800 seconds.
std::int64_t daysBeforeNow(const BuildInput& input, std::int64_t days) {
    return input.engine.clock.nowSeconds() - days * kSecondsPerDay;
}

}  // namespace

std::int64_t candidateLimit(const config::Settings& settings) {
    if (settings.forYouMaxSongs <= 0) return kDefaultCandidates;
    // A setting of 25 gives 75 candidates; 150 would give 450 and is capped at 300.
    return std::min(3 * settings.forYouMaxSongs, kMaxCandidates);
}

Result<std::vector<std::string>> buildNewlyAdded(const BuildInput& input) {
    return loadIDs(input.engine.db,
                   std::string("SELECT s.id FROM songs s WHERE s.status = 'ready' AND s.added_at >= ? AND ") +
                       kUnheard + " ORDER BY s.added_at DESC LIMIT ?",
                   {daysBeforeNow(input, input.settings.forYouNewlyAddedDays), input.userId,
                    candidateLimit(input.settings)});
}

Result<std::vector<std::string>> buildYouMightLike(const BuildInput& input) {
    const std::int64_t maxSongs = input.settings.forYouMaxSongs;
    // Asks for more than will be kept, because heard songs drop out below: a setting of 20
    // requests 160 and keeps at most 60. From 30 upwards the request stays at 240.
    const std::int64_t wanted =
        maxSongs > 0 ? std::min(8 * maxSongs, kMaxRecommendations) : kMaxRecommendations;
    auto recommended =
        recommend::getRecommendedSongsCached(input.engine, input.userId, "", static_cast<int>(wanted));
    if (!recommended) return recommended.error();
    const std::vector<std::string>& ids = recommended->songIds;
    // No recommendations is a success with no candidates, which makes regenerateForUser delete the
    // playlist; an error would leave it in place.
    if (ids.empty()) return std::vector<std::string>{};

    // filterUnheardCandidateIDs: one query for the listed songs the user has heard.
    auto heardRows = input.engine.db.query(
        std::string("SELECT DISTINCT song_id FROM listening_history WHERE user_id = ? AND song_id IN ") +
            db::kValueList,
        {input.userId, db::valueList(ids)});
    if (!heardRows) return heardRows.error();
    // Starts as the heard songs and also takes in each accepted id, so the single insert below
    // rejects heard and repeated songs alike.
    std::set<std::string> skip;
    for (const db::Row& row : heardRows->rows) skip.insert(row.text(0));

    const auto limit = static_cast<std::size_t>(candidateLimit(input.settings));
    std::vector<std::string> unheard;
    for (const std::string& id : ids) {
        if (unheard.size() >= limit) break;
        if (!id.empty() && skip.insert(id).second) unheard.push_back(id);
    }
    return unheard;
}

Result<std::vector<std::string>> buildRediscover(const BuildInput& input) {
    return heardBefore(input, daysBeforeNow(input, input.settings.forYouRediscoverDays),
                       "MAX(h.played_at) ASC, COUNT(*) DESC");
}

Result<std::vector<std::string>> buildBecauseYouLiked(const BuildInput& input) {
    auto liked = auth::ensureLikedPlaylist(input.engine.db, input.userId, input.engine.clock.nowSeconds());
    if (!liked) return liked.error();
    // The liked playlist's id is bound twice, first to collect the artists and then to leave out
    // the liked songs themselves. Artists are matched by their stored text.
    return loadIDs(
        input.engine.db,
        std::string("SELECT s.id FROM songs s WHERE s.status = 'ready' "
                    "AND s.artist IN (SELECT ls.artist FROM playlist_songs ps "
                    "JOIN songs ls ON ls.id = ps.song_id WHERE ps.playlist_id = ?) "
                    "AND s.id NOT IN (SELECT song_id FROM playlist_songs WHERE playlist_id = ?) AND ") +
            kUnheard + " ORDER BY s.added_at DESC LIMIT ?",
        {*liked, *liked, input.userId, candidateLimit(input.settings)});
}

Result<std::vector<std::string>> buildFavoritesMix(const BuildInput& input) {
    // COUNT(*) covers listens of every age, while the cutoff looks only at the latest one, so a
    // favourite played recently stays out until that play is old enough.
    return heardBefore(input, daysBeforeNow(input, input.settings.forYouFavoritesRecentExclusionDays),
                       "COUNT(*) DESC, MAX(h.played_at) DESC");
}

}  // namespace auralcrate::foryou
