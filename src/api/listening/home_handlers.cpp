/*
 * Builds the home page reply from three song sections and the For You playlists.
 * handleHomeSections clamps the count once and hands it to the section builders; each returns a
 * Result, and section() turns a failed one into an empty list and a log line, so one failing
 * source does not cost the reply the others. Recommendations and quick picks both start from the
 * cached recommender and are filled up with random songs, while last played may stay short.
 */
#include "api/listening/home_handlers.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/listening/recommendation_engine.h"
#include "api/middleware.h"
#include "api/query_params.h"
#include "db/value_list.h"
#include "foryou/home_playlists.h"
#include "library/artists.h"
#include "library/songs_by_id.h"
#include "listening/recent_history.h"
#include "support/log.h"

namespace auralcrate::api {
namespace {

using library::SongItem;
using nlohmann::json;

constexpr std::int64_t kDefaultCount = 12;
constexpr std::int64_t kMaxCount = 24;
// With kMaxCount at 24 the largest request is 6 * 24 = 144 ids, so this cap takes effect only if
// that limit or the factor grows.
constexpr std::int64_t kMaxRecommendationIds = 200;

// The ready songs of the first `limit` ids (all when limit <= 0), in id order.
Result<std::vector<SongItem>> fetchSongsByIDs(db::Executor& db, const std::vector<std::string>& ids,
                                              std::int64_t limit) {
    // The test for limit <= 0 must come before the cast, which would turn a negative limit into a
    // huge size. Ids are cut before the lookup, so one without a ready song shortens the result
    // and no later id takes its place.
    if (limit <= 0 || static_cast<std::size_t>(limit) >= ids.size())
        return library::fetchReadySongsByIds(db, ids);
    return library::fetchReadySongsByIds(db, std::vector<std::string>(ids.begin(), ids.begin() + limit));
}

// The ids among `ids` the user has ever listened to.
Result<std::set<std::string>> filterOutListenedCandidateIDs(db::Executor& db, const std::string& userId,
                                                            const std::vector<std::string>& ids) {
    std::set<std::string> heard;
    // No candidates means no query, and an empty set counts them all as unheard.
    if (ids.empty()) return heard;
    auto rows = db.query(
        std::string("SELECT DISTINCT song_id FROM listening_history WHERE user_id = ? AND song_id IN ") +
            db::kValueList,
        {userId, db::valueList(ids)});
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) heard.insert(row.text(0));
    return heard;
}

// Asks for six times the songs wanted (72 ids for n = 12), so that enough unheard ones are likely
// to be among them.
Result<std::vector<SongItem>> getRecommendationSection(AppContext& ctx, const std::string& userId,
                                                       std::int64_t n) {
    auto recommended = recommend::getRecommendedSongsCached(
        recommendationEngine(ctx), userId, "", static_cast<int>(std::min(6 * n, kMaxRecommendationIds)));
    if (!recommended) return recommended.error();
    const std::vector<std::string>& ids = recommended->songIds;
    auto heard = filterOutListenedCandidateIDs(ctx.db, userId, ids);
    // Without the listening history the ids cannot be split, so the first n recommendations are
    // shown as they come, with no random fill.
    if (!heard) return fetchSongsByIDs(ctx.db, ids, n);

    // Unheard songs first, in recommendation order; heard ones fill the rest.
    std::vector<std::string> chosen;
    std::set<std::string> taken;
    // The first pass takes unheard ids, the second heard ones. With n = 3 and ids A, B, C, D, of
    // which A and C are heard, the result is B, D, A.
    for (bool wantHeard : {false, true}) {
        for (const std::string& id : ids) {
            if (static_cast<std::int64_t>(chosen.size()) >= n) break;
            // The insert must stay last: it marks an id as taken only once the other tests have
            // passed. Placed earlier, it would mark heard ids during the unheard pass, and the
            // second pass would then skip them all.
            if (id.empty() || heard->contains(id) != wantHeard || !taken.insert(id).second) continue;
            chosen.push_back(id);
        }
    }
    auto songs = fetchSongsByIDs(ctx.db, chosen, n);
    if (!songs) return songs.error();
    // Needed when there were too few recommendations, or when some chosen ids have no ready song.
    if (auto filled = library::fillWithRandomSongs(ctx.db, *songs, n); !filled) return filled.error();
    return songs;
}

Result<std::vector<SongItem>> getLastPlayedSection(AppContext& ctx, const std::string& userId,
                                                   std::int64_t n) {
    const listening::History history{ctx.db, ctx.settings, ctx.cache, ctx.clock};
    auto recent = listening::getRecentListens(history, userId, n);
    if (!recent) return recent.error();
    std::vector<std::string> ids;
    std::set<std::string> taken;
    for (const auto& listen : recent->items) {
        // A song listened to repeatedly keeps only its first place: listens A, A, B, A, C give A,
        // B, C. The section can therefore hold fewer than n songs.
        if (!listen.songId.empty() && taken.insert(listen.songId).second) ids.push_back(listen.songId);
    }
    return fetchSongsByIDs(ctx.db, ids, n);
}

Result<std::vector<SongItem>> getQuickPicksSection(AppContext& ctx, const std::string& userId,
                                                   std::int64_t n) {
    auto recommended =
        recommend::getRecommendedSongsCached(recommendationEngine(ctx), userId, "", static_cast<int>(n));
    if (!recommended) return recommended.error();
    // A third of n, but at least 2 and never more than n: 12 gives 4, 3 gives 2, and 1 gives 1.
    const std::int64_t first = std::min(std::max<std::int64_t>(2, n / 3), n);
    std::vector<SongItem> songs;
    if (!recommended->songIds.empty()) {
        // A failed lookup is not passed on; songs stays empty and the random fill below supplies
        // the section.
        if (auto top = fetchSongsByIDs(ctx.db, recommended->songIds, first)) songs = std::move(*top);
    }
    if (auto filled = library::fillWithRandomSongs(ctx.db, songs, n); !filled) return filled.error();
    return songs;
}

json section(const char* id, const char* title, const Result<std::vector<SongItem>>& songs,
             const char* failureLog) {
    // Starts as an array so that a failed section answers [] and not null.
    json items = json::array();
    if (songs) {
        items = library::toJson(*songs);
    } else {
        log::printf("{}{}", failureLog, songs.error().message);
    }
    return json{{"id", id}, {"title", title}, {"items", items}};
}

json forYouJson(const foryou::HomePlaylist& playlist) {
    json out{{"id", playlist.id},
             {"name", playlist.name},
             {"description", playlist.description},
             {"songCount", playlist.songCount},
             {"defaultType", playlist.defaultType},
             {"updatedAt", playlist.updatedAt}};
    // Without a cover song the key is left out altogether.
    if (!playlist.coverSongId.empty()) out["coverUrl"] = "/api/cover/" + playlist.coverSongId;
    return out;
}

}  // namespace

http::Response handleHomeSections(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    std::int64_t count = parseIntQuery(request, "count", kDefaultCount);
    // 0 becomes 1 and 100 becomes 24. The lower bound matters because fetchSongsByIDs reads a
    // limit of 0 or less as all ids.
    count = std::clamp<std::int64_t>(count, 1, kMaxCount);

    json forYou = json::array();
    config::Settings settings;
    // The playlists need the settings. When these cannot be read, forYou stays an empty array and
    // the song sections are still built.
    if (auto read = ctx.settings.get(settings); !read) {
        log::printf("home sections settings error: {}", read.error().message);
    } else {
        const foryou::ForYou services{recommendationEngine(ctx), ctx.jobRuntime.tasks,
                                      ctx.forYouRefreshLocks};
        auto playlists = foryou::getHomeForYouPlaylists(services, user.id, settings);
        if (!playlists) {
            log::printf("home sections for_you error: {}", playlists.error().message);
        } else {
            for (const auto& playlist : *playlists) forYou.push_back(forYouJson(playlist));
        }
    }

    json sections = json::array();
    // The sections are built one after another, and the order of these calls is their order in the
    // reply.
    sections.push_back(section("recommendations", "Recommendations",
                               getRecommendationSection(ctx, user.id, count),
                               "home sections recommendations error: "));
    sections.push_back(section("last_played", "Last played", getLastPlayedSection(ctx, user.id, count),
                               "home sections last played error: "));
    sections.push_back(section("quick_picks", "Quick picks", getQuickPicksSection(ctx, user.id, count),
                               "home sections quick picks error: "));
    return http::Response::json(200, json{{"sections", sections}, {"forYouPlaylists", forYou}});
}

}  // namespace auralcrate::api
