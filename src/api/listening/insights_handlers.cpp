/*
 * Builds one JSON reply from recommendation diagnostics, recent listens and aggregated listening
 * figures. The handler first settles which mode filters the history and which one scores the
 * recommendations, then makes the reads in turn. Their results pass through one check that logs a
 * failure and lets the empty value prepared beforehand stand. Small builders turn records into
 * JSON; the song, artist and genre rankings share one path that differs only in the builder chosen
 * by kind.
 */
#include "api/listening/insights_handlers.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/listening/recommendation_engine.h"
#include "api/middleware.h"
#include "api/query_params.h"
#include "db/value_list.h"
#include "library/artists.h"
#include "listening/insights.h"
#include "recommend/preferences.h"
#include "support/log.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

using listening::ListenGroup;
using nlohmann::json;

// Bounds for the length of each recommendation list. A request outside them is moved to the
// nearest one: count=3 gives 5 and count=200 gives 50.
constexpr std::int64_t kDefaultCount = 20;
constexpr std::int64_t kMinCount = 5;
constexpr std::int64_t kMaxCount = 50;

// 3 skips in 12 plays give 0.25. Zero plays must be caught first, because the floating-point
// division would give NaN or infinity, which JSON has no number for.
double rate(std::int64_t skips, std::int64_t plays) {
    return plays == 0 ? 0.0 : static_cast<double>(skips) / static_cast<double>(plays);
}

std::string coverUrl(const std::string& songId) {
    return "/api/cover/" + songId;
}

// The logged form of a failed part; the reply goes on with [] or 0.
template <typename T>
bool usable(const Result<T>& result, const char* part) {
    // The part name serves only the log line. On false the result holds no value, so callers must
    // not dereference it and have to supply their own empty value.
    if (!result) log::printf("insights {} error: {}", part, result.error().message);
    return result.ok();
}

// Details that the scored rows do not carry. The query turns a NULL album id or cover into empty
// text, so emptiness is the one test for a missing value.
struct SongMeta {
    std::string album;
    std::string albumId;
    std::string coverPath;
};

// loadSongMeta: the album, album id and cover of the listed songs, whatever
// their status, in one query.
std::optional<std::map<std::string, SongMeta>> loadSongMeta(
    db::Executor& db, const std::vector<recommend::RecommendationDebug>& rows) {
    // The set binds each id once even if a song is scored twice, and rows without an id are left
    // out of the lookup.
    std::set<std::string> ids;
    for (const auto& row : rows) {
        if (!row.id.empty()) ids.insert(row.id);
    }
    std::map<std::string, SongMeta> meta;
    // An empty map means there was nothing to look up, while nullopt means the query failed.
    // Returning here also avoids a query with an empty list.
    if (ids.empty()) return meta;
    auto found = db.query(
        std::string(
            "SELECT id, album, COALESCE(album_id, ''), COALESCE(cover_path, '') FROM songs WHERE id IN ") +
            db::kValueList,
        {db::valueList(std::vector<std::string>(ids.begin(), ids.end()))});
    if (!usable(found, "song details")) return std::nullopt;
    for (const db::Row& row : found->rows) {
        // The column check keeps the four text reads within the row; a row of another width is
        // passed over.
        if (row.size() == 4) meta[row.text(0)] = {row.text(1), row.text(2), row.text(3)};
    }
    return meta;
}

// Details are an extra: when the lookup failed or did not return this song, the scores go out
// alone, and the album, albumId and coverUrl keys are absent rather than null.
json recItem(const recommend::RecommendationDebug& row,
             const std::optional<std::map<std::string, SongMeta>>& meta) {
    json item{{"id", row.id},
              {"title", row.title},
              {"artist", row.artist},
              {"score", row.score},
              {"familiarityScore", row.familiarityScore},
              {"explorationScore", row.explorationScore},
              {"recencyScore", row.recencyScore},
              {"affinityScore", row.affinityScore},
              {"genreMatch", row.genreMatch},
              {"playCount", row.playCount},
              {"lastPlayedDays", row.lastPlayedDays},
              {"addedDays", row.addedDays}};
    if (!meta) return item;
    auto found = meta->find(row.id);
    if (found == meta->end()) return item;
    item["album"] = found->second.album;
    // Trimming only decides whether the id is blank, which becomes null. Any other id is sent
    // exactly as stored.
    item["albumId"] = text::trimSpace(found->second.albumId).empty() ? json() : json(found->second.albumId);
    if (!found->second.coverPath.empty()) item["coverUrl"] = coverUrl(row.id);
    return item;
}

// "top": the first k entries; "low": the last k, weakest first.
json buildRecommendationLists(db::Executor& db, const std::vector<recommend::RecommendationDebug>& rows,
                              std::int64_t count) {
    // One lookup over all scored rows serves both lists; its failure costs the details, not the
    // lists.
    const auto meta = loadSongMeta(db, rows);
    // With 60 rows and a count of 20, top takes indexes 0 to 19 and low takes 59 down to 40. With
    // only 8 rows, k is 8 and both lists hold all of them in opposite orders. The caller has
    // clamped count to at least 5, so the cast to unsigned cannot wrap.
    const std::size_t k = std::min(static_cast<std::size_t>(count), rows.size());
    json top = json::array();
    json low = json::array();
    for (std::size_t i = 0; i < k; ++i) top.push_back(recItem(rows[i], meta));
    // The index cannot drop below zero, since i stays under k and k is at most the row count;
    // without rows the loop does not run.
    for (std::size_t i = 0; i < k; ++i) low.push_back(recItem(rows[rows.size() - 1 - i], meta));
    return json{{"top", top}, {"low", low}};
}

json songGroup(const ListenGroup& group, bool withLastPlayed) {
    json item{{"songId", group.id},
              {"title", group.name},
              {"artist", group.artist},
              {"album", group.album},
              {"plays", group.plays},
              {"skips", group.skips},
              {"skipRate", rate(group.skips, group.plays)}};
    if (withLastPlayed) item["lastPlayed"] = group.lastPlayed;
    if (!group.coverPath.empty()) item["coverUrl"] = coverUrl(group.id);
    return item;
}

// The generic id and name of the group are the artist's here. Unlike a song entry, this one
// carries no cover.
json artistGroup(const ListenGroup& group, bool withLastPlayed) {
    json item{{"artistId", group.id},
              {"name", group.name},
              {"plays", group.plays},
              {"skips", group.skips},
              {"skipRate", rate(group.skips, group.plays)}};
    if (withLastPlayed) item["lastPlayed"] = group.lastPlayed;
    return item;
}

// For a genre the group's id is sent as the slug.
json genreGroup(const ListenGroup& group, bool withLastPlayed) {
    json item{{"name", group.name},
              {"slug", group.id},
              {"plays", group.plays},
              {"skips", group.skips},
              {"skipRate", rate(group.skips, group.plays)}};
    if (withLastPlayed) item["lastPlayed"] = group.lastPlayed;
    return item;
}

// Tells groupList how to read a ListenGroup, whose id and name stand for something different in
// each kind.
enum class GroupKind { Song, Artist, TopGenre };

// Keeps the order of the groups as found. The ranking flag becomes withLastPlayed, so it decides
// whether entries have a lastPlayed key.
json groupList(const std::vector<ListenGroup>& found, GroupKind kind, bool ranking) {
    json list = json::array();
    for (const ListenGroup& group : found) {
        switch (kind) {
            case GroupKind::Song:
                list.push_back(songGroup(group, ranking));
                break;
            case GroupKind::Artist:
                list.push_back(artistGroup(group, ranking));
                break;
            case GroupKind::TopGenre:
                list.push_back(genreGroup(group, ranking));
                break;
        }
    }
    return list;
}

// The most played list (with the latest play) and the most skipped list.
std::pair<json, json> rankingLists(const Result<listening::Rankings>& found, const char* part,
                                   GroupKind kind) {
    // A failed ranking empties its own pair of lists and leaves the other kinds alone.
    if (!usable(found, part)) return {json::array(), json::array()};
    return {groupList(found->mostPlayed, kind, true), groupList(found->mostSkipped, kind, false)};
}

// A listen without a mode reports null, whereas one without a cover has no coverUrl key at all.
json recentJson(const listening::ListenDetail& listen) {
    json item{{"songId", listen.songId},
              {"title", listen.title},
              {"artist", listen.artist},
              {"album", listen.album},
              {"playedAt", listen.playedAt},
              {"skipped", listen.skipped},
              {"listenMs", listen.listenMs},
              {"durationMs", listen.durationMs},
              {"skipMs", listen.skipMs},
              {"listeningMode", listen.listeningMode.empty() ? json() : json(listen.listeningMode)}};
    if (!listen.coverPath.empty()) item["coverUrl"] = coverUrl(listen.songId);
    return item;
}

}  // namespace

http::Response handleGetInsightsOverview(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    const std::string mode = text::trimSpace(request.query("mode"));
    const bool unfiltered = mode.empty() || mode == "all";
    listening::InsightsScope scope{user.id, std::nullopt};
    if (!unfiltered) scope.mode = mode;

    // The filter, the scoring mode and the reported mode can differ. A named mode is used for all
    // three. With "all" there is no filter, scoring uses the stored mode and the reply says "all".
    // With no mode the same happens, but the reply names the stored mode.
    std::string reportedMode = mode;
    std::string scoringMode = mode;
    if (unfiltered) {
        auto preferences = recommend::getUserPreferences(ctx.db, user.id);
        // A failed read gives an empty scoring mode, which is then also the reported one if the
        // query named none.
        scoringMode = preferences ? preferences->listeningMode : "";
        if (mode.empty()) reportedMode = scoringMode;
    }
    const std::int64_t count =
        std::clamp(parseIntQuery(request, "count", kDefaultCount), kMinCount, kMaxCount);

    // Three times the count is requested so that the top and low lists can be drawn from separate
    // ends: a count of 20 asks for 60. If fewer than twice the count come back, the lists share
    // songs. The largest request is 150, well within an int.
    auto diagnostics = recommend::getRecommendationDiagnostics(recommendationEngine(ctx), user.id, "",
                                                               scoringMode, static_cast<int>(3 * count));
    std::vector<recommend::RecommendationDebug> scored;
    if (usable(diagnostics, "recommendations")) scored = std::move(*diagnostics);

    json recent = json::array();
    if (auto read = listening::getRecentListening(ctx.db, scope); usable(read, "recent")) {
        for (const auto& listen : *read) recent.push_back(recentJson(listen));
    }

    const listening::ListeningFigures figures = listening::readListeningFigures(ctx.db, scope);
    listening::ListeningTotals totals;
    json byDay = json::array();
    std::pair<json, json> songs{json::array(), json::array()};
    std::pair<json, json> artists = songs;
    std::pair<json, json> genres = songs;
    // The rankings are looked at only after the listens read succeeded. If it failed, one log line
    // covers it, the totals keep their starting values and the day and ranking lists stay empty.
    if (usable(figures.listens, "listens")) {
        totals = figures.listens->totals;
        for (const auto& day : figures.listens->byDay) {
            byDay.push_back({{"day", day.day},
                             {"total", day.total},
                             {"skips", day.skips},
                             {"skipRate", rate(day.skips, day.total)}});
        }
        songs = rankingLists(figures.songs, "top songs", GroupKind::Song);
        artists = rankingLists(figures.artists, "top artists", GroupKind::Artist);
        genres = rankingLists(figures.topGenres, "top genres", GroupKind::TopGenre);
    }

    // Each pair is split here: its first list, the most played, goes to the history and its
    // second, the most skipped, to the skips.
    json history{{"totalPlays", totals.plays},
                 {"totalSkips", totals.skips},
                 {"skipRate", rate(totals.skips, totals.plays)},
                 {"byDay", byDay},
                 {"topSongs", songs.first},
                 {"topArtists", artists.first},
                 {"topGenres", genres.first}};
    json skips{{"songs", songs.second}, {"artists", artists.second}, {"genres", genres.second}};

    return http::Response::json(200,
                                json{{"mode", reportedMode},
                                     {"recommendations", buildRecommendationLists(ctx.db, scored, count)},
                                     {"history", history},
                                     {"skips", skips},
                                     {"recent", recent}});
}

}  // namespace auralcrate::api
