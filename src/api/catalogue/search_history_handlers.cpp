/*
 * Keeps two histories per user, one of query texts and one of song ids, each entry with a last-use
 * time and a counter. Both saves are upserts: the first inserts a row with the count 1, a repeat
 * refreshes the time and adds one. A query is normalised before it is saved, because its text is
 * part of the conflict key. Listing joins the songs table, so a saved song appears only while its
 * row exists and is ready.
 */
#include "api/catalogue/search_history_handlers.h"

#include <string>
#include <vector>

#include <utf8proc.h>

#include "api/catalogue/song_columns.h"
#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "library/song_rows.h"
#include "support/log.h"
#include "support/unicode_text.h"
#include "uuidgen/uuid.h"

namespace auralcrate::api {
namespace {

// This and the next limit bound what is listed, not what is stored; the saves below delete no
// older rows.
constexpr std::int64_t kShownQueries = 12;
constexpr std::int64_t kShownSongs = 20;
// Counted in code points, not bytes: 200 times "é" is 400 bytes of UTF-8 and is kept whole.
constexpr std::size_t kMaxQueryCodePoints = 200;
// Zero-based place of last_interacted_at in the select list of recentSongs, after the song columns
// 0 to 8.
constexpr std::size_t kPlayedAtColumn = 9;

// The first `limit` code points of valid UTF-8 text (parsed JSON strings are).
std::string firstCodePoints(const std::string& text, std::size_t limit) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t end = 0;
    // For "añb" and a limit of 2, end moves from 0 to 1 to 3, and the first three bytes are
    // returned; a character is not cut in half.
    for (std::size_t count = 0; end < text.size() && count < limit; ++count) {
        utf8proc_int32_t codePoint = 0;
        const auto length =
            utf8proc_iterate(bytes + end, static_cast<utf8proc_ssize_t>(text.size() - end), &codePoint);
        // utf8proc reports an invalid sequence as a negative length. Stepping one byte then keeps
        // the loop moving towards its end.
        end += length > 0 ? static_cast<std::size_t>(length) : 1;
    }
    return text.substr(0, end);
}

// Every run of white space as one blank, none at the ends.
std::string collapseWhiteSpace(const std::string& text) {
    std::string out;
    for (const auto& word : text::splitFields(text)) {
        // The blank goes before each word but the first, so "  a   b " becomes "a b" and a text of
        // white space alone becomes empty.
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// The text field of a JSON object body; nullopt when the body is no JSON
// object or the field has another type.
std::optional<std::string> textFieldOfBody(const http::Request& request, std::string_view key) {
    const auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    std::string value;
    if (!readTextField(*body, key, value)) return std::nullopt;
    // An absent field arrives here as an empty text and not as nullopt, which is why callers test
    // for empty separately.
    return value;
}

Result<nlohmann::json> recentQueries(db::Executor& db, const std::string& userId) {
    auto rows = db.query(
        "SELECT query, last_used_at, use_count FROM search_history WHERE user_id = ? "
        "ORDER BY last_used_at DESC LIMIT ?",
        {userId, kShownQueries});
    if (!rows) return rows.error();
    nlohmann::json list = nlohmann::json::array();
    for (const db::Row& row : rows->rows) {
        list.push_back(
            {{"query", row.text(0)}, {"lastUsedAt", row.integer(1)}, {"useCount", row.integer(2)}});
    }
    return list;
}

// Base keys and "coverUrl" only: the loudness columns are selected as 0.
Result<std::vector<library::SongItem>> recentSongs(db::Executor& db, const std::string& userId) {
    // The two literal zeros also hold their places: without them last_interacted_at would no
    // longer be column 9.
    auto rows = db.query(
        "SELECT s.id, s.title, s.artist, s.album, s.album_id, s.duration, s.cover_path, 0, 0, "
        "h.last_interacted_at FROM search_song_history h JOIN songs s ON s.id = h.song_id "
        "WHERE h.user_id = ? AND s.status = 'ready' ORDER BY h.last_interacted_at DESC LIMIT ?",
        {userId, kShownSongs});
    if (!rows) return rows.error();
    std::vector<library::SongItem> songs;
    for (const db::Row& row : rows->rows) {
        auto song = scanLeadingSong(row);
        // LIMIT has already been applied, so a skipped row is not replaced and the list can fall
        // below 20.
        if (!song) continue;
        // For these items playedAt carries the time of the last saved interaction, not of a
        // playback.
        song->playedAt = row.integer(kPlayedAtColumn);
        songs.push_back(std::move(*song));
    }
    return songs;
}

}  // namespace

http::Response handleGetSearchHistory(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    // Both lists must load; a failure of either one replaces the whole reply.
    auto queries = recentQueries(ctx.db, userId);
    if (!queries) {
        log::printf("handleGetSearchHistory queries: {}", queries.error().message);
        return errorReply(internal("failed to load search history"), queries.error());
    }
    auto songs = recentSongs(ctx.db, userId);
    if (!songs) {
        log::printf("handleGetSearchHistory songs: {}", songs.error().message);
        return errorReply(internal("failed to load search songs"), songs.error());
    }
    return http::Response::json(200, nlohmann::json{{"queries", *queries}, {"songs", toJson(*songs)}});
}

// Saving "jazz" twice leaves one row with use_count 2. The row keeps its first id, and the one
// generated for the second save is discarded.
http::Response handlePostSearchHistory(AppContext& ctx, http::Request& request) {
    const auto sent = textFieldOfBody(request, "query");
    if (!sent) return errorReply(invalid("invalid request"));
    // Collapsing comes before cutting, so surplus blanks do not use up the limit: "jazz" after 300
    // blanks is still saved as "jazz".
    const std::string query = firstCodePoints(collapseWhiteSpace(*sent), kMaxQueryCodePoints);
    // Tested after normalising, so a query of white space alone is refused as well.
    if (query.empty()) return errorReply(invalid("query is required"));
    // One statement, so two saves of the same text cannot both insert.
    auto saved = ctx.db.exec(
        "INSERT INTO search_history (id, user_id, query, last_used_at, use_count) VALUES (?, ?, ?, ?, 1) "
        "ON CONFLICT (user_id, query) DO UPDATE SET last_used_at = excluded.last_used_at, "
        "use_count = search_history.use_count + 1",
        {uuidgen::generateUUID(), currentUser(request).id, query, ctx.clock.nowSeconds()});
    if (!saved) {
        log::printf("handlePostSearchHistory: {}", saved.error().message);
        return errorReply(internal("failed to save search history"), saved.error());
    }
    return http::Response::json(200, nlohmann::json{{"saved", true}});
}

// The user and song together are the key, so no separate id is generated, and a repeat only
// updates the time and the counter.
http::Response handlePostSearchHistorySong(AppContext& ctx, http::Request& request) {
    const auto songId = textFieldOfBody(request, "songId");
    if (!songId) return errorReply(invalid("invalid request"));
    if (text::trimSpace(*songId).empty()) return errorReply(invalid("songId is required"));
    auto saved = ctx.db.exec(
        "INSERT INTO search_song_history (user_id, song_id, last_interacted_at, interact_count) "
        "VALUES (?, ?, ?, 1) ON CONFLICT (user_id, song_id) DO UPDATE SET "
        "last_interacted_at = excluded.last_interacted_at, "
        "interact_count = search_song_history.interact_count + 1",
        {currentUser(request).id, *songId, ctx.clock.nowSeconds()});
    if (!saved) {
        log::printf("handlePostSearchHistorySong: {}", saved.error().message);
        return errorReply(internal("failed to save song history"), saved.error());
    }
    return http::Response::json(200, nlohmann::json{{"saved", true}});
}

}  // namespace auralcrate::api
