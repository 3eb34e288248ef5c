/*
 * Produces recommendations by scoring the library's candidates for one user and then ordering
 * them. scoreCandidates serves two paths: getRecommendedSongs shuffles by score and drops
 * duplicates, while getRecommendationDiagnostics sorts by score and keeps duplicates, with their
 * partial scores. getRecommendedSongsCached wraps the first path and serves a stored list while
 * the preferences behind it still match. A failed read of preferences, library or listens ends the
 * call with its error; unreadable settings fall back to defaults.
 */
#include "recommend/engine.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "recommend/candidates.h"
#include "recommend/library_snapshot.h"
#include "recommend/preferences.h"
#include "recommend/scoring.h"
#include "support/log.h"
#include "support/unicode_text.h"

namespace auralcrate::recommend {
namespace {

// The scored candidates of one computation for these stored preferences.
Result<std::vector<std::pair<SongContext, ScoreBreakdown>>> scoreCandidates(const Engine& engine,
                                                                            const std::string& userId,
                                                                            const std::string& contextSongId,
                                                                            const UserPreferences& stored) {
    const UserPreferences effective = resolvePreferences(stored, engine.presets);
    const RecSettings settings = getRecSettings(engine.settings);
    // The values follow the field order of CandidateQuery. The last four fields are all 64-bit
    // integers, so swapping two of them would still compile.
    CandidateQuery query{userId,
                         contextSongId,
                         effective.listeningMode,
                         effective.recResetAt,
                         settings.historyWindowDays,
                         settings.decayDays,
                         engine.clock.nowSeconds()};
    auto library = currentLibrary(engine.db);
    if (!library) return library.error();
    auto contexts = getSongContexts(engine.db, **library, query);
    if (!contexts) return contexts.error();
    std::vector<std::pair<SongContext, ScoreBreakdown>> scored;
    scored.reserve(contexts->size());
    for (SongContext& song : *contexts) {
        // Scored before the move on the next line, which may leave the song's strings empty.
        ScoreBreakdown parts = scoreSongWithBreakdown(song, effective, engine.random);
        scored.emplace_back(std::move(song), parts);
    }
    return scored;
}

std::vector<std::string> firstIds(const std::vector<std::string>& ids, int count) {
    // A count of 0 or less means no limit, and a list no longer than count comes back whole, so
    // begin() + count stays within the list.
    if (count <= 0 || static_cast<std::size_t>(count) >= ids.size()) return ids;
    return {ids.begin(), ids.begin() + count};
}

}  // namespace

RecSettings getRecSettings(config::SettingsStore& settings) {
    config::Settings values;
    if (!settings.get(values)) return {};
    return {values.recHistoryWindowDays, values.recencyWeightDays};
}

Result<std::vector<std::string>> getRecommendedSongs(const Engine& engine, const std::string& userId,
                                                     const std::string& contextSongId, int count) {
    auto stored = getUserPreferences(engine.db, userId);
    if (!stored) return stored.error();
    auto scored = scoreCandidates(engine, userId, contextSongId, *stored);
    if (!scored) return scored.error();

    std::vector<double> scores;
    scores.reserve(scored->size());
    for (const auto& [song, parts] : *scored) scores.push_back(parts.score);
    const std::vector<std::size_t> order = weightedShuffleOrder(scores, engine.random);

    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (std::size_t i : order) {
        // Checked against the ids kept, not the entries visited, so skipped duplicates do not
        // shorten the list while candidates remain.
        if (count > 0 && ids.size() >= static_cast<std::size_t>(count)) break;
        SongContext& song = (*scored)[i].first;
        // Title and artist in lower case form the key, so both rows of a song with two primary
        // artists, or two ids with the same title and artist, yield one entry. The first in
        // shuffled order wins.
        if (!seen.insert(text::toLower(song.title + "|" + song.artist)).second) continue;
        ids.push_back(std::move(song.id));
    }
    return ids;
}

Result<CachedRecommendations> getRecommendedSongsCached(const Engine& engine, const std::string& userId,
                                                        const std::string& contextSongId, int count) {
    // The cache is looked up by user alone, so a list made for a context song is neither taken
    // from it nor stored in it.
    if (!contextSongId.empty()) {
        auto ids = getRecommendedSongs(engine, userId, contextSongId, count);
        if (!ids) return ids.error();
        return CachedRecommendations{std::move(*ids), false};
    }
    auto stored = getUserPreferences(engine.db, userId);
    if (!stored) return stored.error();
    const UserPreferences effective = resolvePreferences(*stored, engine.presets);

    // The comparison uses resolved preferences, the same form that is stored below, so a changed
    // preset can turn a hit into a miss as well.
    if (auto hit = engine.cache.getRecommendationCache(userId);
        hit && !hit->cache.songIds.empty() && recommendationPrefsMatch(hit->cache.prefs, effective)) {
        log::printf("recommendation cache hit user={} size={} updated_at={}", userId,
                    hit->cache.songIds.size(), hit->updatedAt);
        return CachedRecommendations{firstIds(hit->cache.songIds, count), true};
    }

    // A small request still asks for kMinCachedRecommendations songs, so that the stored list can
    // serve larger requests later; the caller gets the first count of them.
    auto ids = getRecommendedSongs(engine, userId, "", std::max(count, kMinCachedRecommendations));
    if (!ids) return ids.error();
    // The list is only a shortcut: a failure to keep it is not the caller's.
    (void)engine.cache.setRecommendationCache(userId, *ids, toCachePrefs(effective));
    log::printf("recommendation cache miss user={} computed={}", userId, ids->size());
    return CachedRecommendations{firstIds(*ids, count), false};
}

Result<std::vector<RecommendationDebug>> getRecommendationDiagnostics(const Engine& engine,
                                                                      const std::string& userId,
                                                                      const std::string& contextSongId,
                                                                      const std::string& listeningMode,
                                                                      int count) {
    auto stored = getUserPreferences(engine.db, userId);
    if (!stored) return stored.error();
    // Replaced in this local copy before scoreCandidates resolves it, so the override is treated
    // like a stored mode but is not saved.
    if (!listeningMode.empty()) stored->listeningMode = listeningMode;
    auto scored = scoreCandidates(engine, userId, contextSongId, *stored);
    if (!scored) return scored.error();

    // Indexes are sorted rather than the candidates themselves, and only the
    // rows asked for are built: the order of a stable sort depends only on the
    // keys and their first order, so it is the same.
    std::vector<std::size_t> order(scored->size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Highest score first; equal scores keep the order in which the candidates were scored.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return (*scored)[a].second.score > (*scored)[b].second.score;
    });
    if (count > 0 && static_cast<std::size_t>(count) < order.size())
        order.resize(static_cast<std::size_t>(count));
    std::vector<RecommendationDebug> debug;
    debug.reserve(order.size());
    for (std::size_t index : order) {
        auto& [song, parts] = (*scored)[index];
        // Moving the strings out is possible because each index occurs once in order. The play
        // count is a sum of weights, so 2.6 is shown as 3.
        debug.push_back({std::move(song.id), std::move(song.title), std::move(song.artist), parts.score,
                         parts.familiarity, parts.exploration, parts.recency, parts.affinity, parts.hintBias,
                         song.genreMatch, std::llround(song.playCount), song.lastPlayedDays, song.addedDays});
    }
    return debug;
}

}  // namespace auralcrate::recommend
