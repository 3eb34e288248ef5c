/*
 * Answers the song routes from the songs table and keeps no state between requests. The paged list
 * and autoplay work alike: rows are scanned into song items, their ids are gathered, and batch
 * look-ups then fill in artists and genres, plus playlist ids for the list. Streaming and covers
 * read one path column of a ready song and hand the file to http::sendFile, so a path comes from
 * the database and the request supplies just the song id.
 */
#include "api/catalogue/song_handlers.h"

#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "api/catalogue/page_query.h"
#include "api/error_reply.h"
#include "api/middleware.h"
#include "api/query_params.h"
#include "db/value_list.h"
#include "http/file_sender.h"
#include "http/text_util.h"
#include "library/song_rows.h"
#include "support/log.h"

namespace auralcrate::api {
namespace {

constexpr std::int64_t kDefaultAutoplayCount = 10;
constexpr std::int64_t kMaxAutoplayCount = 50;
// A year in seconds (365 × 86400), during which a browser or shared cache may reuse a cover
// without asking again.
constexpr const char* kCoverCacheControl = "public, max-age=31536000";

// Returns a view into the given text, which must outlive the result. Text of white space alone
// gives an empty view.
std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Blank pieces are skipped: " a, ,b" gives "a" and "b", and an empty list gives no ids.
std::vector<std::string> splitIds(std::string_view list) {
    std::vector<std::string> ids;
    while (true) {
        const auto comma = list.find(',');
        const std::string_view piece = trimSpace(list.substr(0, comma));
        if (!piece.empty()) ids.emplace_back(piece);
        // Must come before the prefix is removed: npos + 1 wraps to 0, so the last piece would be
        // read again for ever.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return ids;
}

std::vector<std::string> idsOf(const std::vector<library::SongItem>& songs) {
    std::vector<std::string> ids;
    ids.reserve(songs.size());
    for (const auto& song : songs) ids.push_back(song.id);
    return ids;
}

// Up to `count` random ready songs, optionally of one artist, none of `excluded`.
// A failed selection gives fewer songs, never an error.
void appendRandomSongs(db::Executor& db, std::vector<library::SongItem>& songs,
                       const std::vector<std::string>& excluded, const std::string* artist,
                       std::int64_t count) {
    // The placeholders are positional, so each value is added in the same step as its condition:
    // artist, then the excluded ids, then the count.
    std::string sql = fmt::format("SELECT {} FROM songs WHERE status = 'ready'", library::kSongItemColumns);
    db::Params params;
    if (artist) {
        sql += " AND artist = ?";
        params.emplace_back(*artist);
    }
    if (!excluded.empty()) {
        // One text for every length of the list.
        sql += fmt::format(" AND id NOT IN {}", db::kValueList);
        params.push_back(db::valueList(excluded));
    }
    sql += " ORDER BY RANDOM() LIMIT ?";
    params.emplace_back(count);
    auto rows = db.query(sql, params);
    if (!rows) return;
    for (const db::Row& row : rows->rows) {
        // A row that cannot be scanned is skipped without a replacement, so fewer songs than the
        // limit may be added.
        if (auto song = library::scanSongForAutoplay(row)) songs.push_back(std::move(*song));
    }
}

// A failed query, an unknown id and a song that is not ready all give nothing, so callers cannot
// tell them apart and answer 404 for each. The column name is pasted into the SQL and must be a
// constant from code.
std::optional<db::Row> readySongColumn(db::Executor& db, std::string_view column, const std::string& songId) {
    auto row =
        db.queryRow(fmt::format("SELECT {} FROM songs WHERE id = ? AND status = 'ready'", column), {songId});
    if (!row || !row->has_value()) return std::nullopt;
    return std::move(**row);
}

// The stored cover formats; anything else is left to the file sending.
std::string coverContentType(std::string_view path) {
    // The last dot of the whole path is taken. If it sits in a directory name, the "extension"
    // contains a slash and matches none of the formats below.
    const auto dot = path.find_last_of('.');
    const std::string extension = dot == std::string_view::npos ? "" : std::string(path.substr(dot));
    const std::string lower = http::asciiLower(extension);
    if (lower == ".webp") return "image/webp";
    if (lower == ".jpg") return "image/jpeg";
    if (lower == ".png") return "image/png";
    return "";
}

}  // namespace

Result<SongPage> getSongsPaginated(db::Executor& db, const std::string& userId, std::int64_t limit,
                                   std::int64_t offset, SongOrder order) {
    // The total stays 0 when the count fails; that alone does not fail the page.
    std::int64_t total = 0;
    if (auto row = db.queryRow("SELECT COUNT(*) FROM songs WHERE status = 'ready'");
        row && row->has_value()) {
        total = (*row)->integer(0);
    }
    // "+status" keeps the planner off the status index (almost every song is
    // ready), so the (artist, album, title) index yields the order and a page
    // is read without sorting the whole library first.
    const char* orderBy = order == SongOrder::NewestFirst ? "added_at DESC, id" : "artist, album, title";
    auto rows = db.query(fmt::format("SELECT {} FROM songs WHERE +status = 'ready' "
                                     "ORDER BY {} LIMIT ? OFFSET ?",
                                     library::kSongItemColumns, orderBy),
                         {limit, offset});
    if (!rows) {
        log::printf("getSongsPaginated query error: {}", rows.error().message);
        return rows.error();
    }
    std::vector<library::SongItem> songs;
    for (const db::Row& row : rows->rows) {
        // An unreadable row is logged and left out, so a page can be shorter than the limit while
        // the total still counts that song.
        auto song = library::readSongItem(row);
        if (!song) {
            log::printf("getSongsPaginated scan error: {}", song.error().message);
            continue;
        }
        songs.push_back(std::move(*song));
    }
    // Taken once the list is complete, since all three look-ups below work from these ids.
    const std::vector<std::string> ids = idsOf(songs);
    auto memberships = library::getPlaylistIDsForSongsBatch(db, userId, ids);
    for (auto& song : songs) {
        if (auto found = memberships.find(song.id); found != memberships.end())
            song.playlistIds = found->second;
    }
    // The batch look-up rather than a packed text column: artist names may
    // hold any character, and the link order needs no ordered aggregate.
    library::addArtistsToSongsBatch(db, songs, ids);
    library::addGenresToSongsBatch(db, songs, ids);
    log::printf("getSongsPaginated returning {} songs (offset={}, total={})", songs.size(), offset, total);
    return SongPage{std::move(songs), total};
}

http::Response handleGetSongs(AppContext& ctx, http::Request& request) {
    const auth::User* user = findCurrentUser(request);
    if (user == nullptr) return errorReply(unauthorized("unauthorized"));
    const PageQuery page = parsePageQuery(request);
    const SongOrder order = request.query("sort") == "added" ? SongOrder::NewestFirst : SongOrder::ByName;
    auto songs = getSongsPaginated(ctx.db, user->id, page.limit, page.offset, order);
    if (!songs) return errorReply(songs.error());
    // Offset and limit are echoed as parsed, so the client sees the values that were applied
    // rather than those it sent.
    return http::Response::json(200, nlohmann::json{
                                         {"songs", toJson(songs->songs)},
                                         {"total", songs->total},
                                         {"offset", page.offset},
                                         {"limit", page.limit},
                                     });
}

http::Response handleGetSongCount(AppContext& ctx, http::Request&) {
    auto row = ctx.db.queryRow("SELECT COUNT(*) FROM songs WHERE status = 'ready'");
    if (!row) return errorReply(row.error());
    return http::Response::json(200, nlohmann::json{{"count", row->has_value() ? (*row)->integer(0) : 0}});
}

http::Response handleGetAutoplaySongs(db::Executor& db, const http::Request& request) {
    std::int64_t count = parseIntQuery(request, "count", kDefaultAutoplayCount, kDigitsSaturating);
    // Too small a count falls back to the default instead of being raised to 1: 0 gives 10, while
    // 80 is cut to 50.
    if (count < 1) count = kDefaultAutoplayCount;
    if (count > kMaxAutoplayCount) count = kMaxAutoplayCount;
    std::vector<std::string> excluded = splitIds(request.query("exclude"));
    const std::string artist = request.query("artist");

    std::vector<library::SongItem> songs;
    // With a count of 7, up to 3 songs come from the artist and the rest from the whole library. A
    // count of 1 halves to 0, so the artist is ignored.
    if (!artist.empty() && count / 2 > 0) {
        appendRandomSongs(db, songs, excluded, &artist, count / 2);
        // Without this the second selection, which is open to every artist, could pick the same
        // songs again.
        for (const auto& song : songs) excluded.push_back(song.id);
    }
    // Based on the songs really found: if the artist had just 2 of the 3 wanted, 5 of the 7 are
    // still missing.
    const auto missing = count - static_cast<std::int64_t>(songs.size());
    if (missing > 0) appendRandomSongs(db, songs, excluded, nullptr, missing);

    const std::vector<std::string> ids = idsOf(songs);
    library::addArtistsToSongsBatch(db, songs, ids);
    library::addGenresToSongsBatch(db, songs, ids);
    return http::Response::json(200, nlohmann::json{{"songs", toJson(songs)}});
}

http::Response handleGetSongPlaylists(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    const auto ids = library::getPlaylistIDsForSong(ctx.db, currentUser(request).id, songId);
    // When the look-up yields no value the reply is still a 200, with "playlistIds" as null rather
    // than an empty list.
    return http::Response::json(
        200, nlohmann::json{{"playlistIds", ids ? nlohmann::json(*ids) : nlohmann::json()}});
}

http::Response handleGetAutoplaySongs(AppContext& ctx, http::Request& request) {
    return handleGetAutoplaySongs(ctx.db, request);
}

http::Response streamSong(db::Executor& db, const http::Request& request, const std::string& songId) {
    if (songId.empty()) return http::Response::text(400, "invalid id");
    const auto row = readySongColumn(db, "processed_path", songId);
    if (!row) return http::Response::text(404, "song not found");
    return http::sendFile(request, row->text(0));
}

http::Response handleStreamSong(AppContext& ctx, http::Request& request) {
    (void)currentUser(request);  // any signed-in user may stream any ready song
    return streamSong(ctx.db, request, request.param("id"));
}

http::Response handleGetCover(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return http::Response::text(400, "invalid id");
    const auto row = readySongColumn(ctx.db, "cover_path", songId);
    if (!row) return http::Response::text(404, "song not found");
    const std::string path = row->text(0);
    // A ready song may have no cover; this check keeps an empty path from reaching the file
    // sending and gives that case its own message.
    if (path.empty()) return http::Response::text(404, "no cover");
    return http::sendFile(request, path,
                          {.contentType = coverContentType(path), .cacheControl = kCoverCacheControl});
}

}  // namespace auralcrate::api
