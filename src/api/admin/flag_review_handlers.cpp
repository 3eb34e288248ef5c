#include "api/admin/flag_review_handlers.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "api/json_body.h"
#include "api/middleware.h"
#include "api/request_helpers.h"
#include "http/json_text.h"
#include "library/missing_genres.h"

namespace auralcrate::api {
namespace {

using http::Response;

// Which of the optional columns this database has; asked afresh per request.
struct FlagSchema {
    bool songResolutionAction = false;
    bool albumResolutionAction = false;
    bool songResolvedAt = false;
    bool songResolvedBy = false;
    bool albumResolvedAt = false;
    bool albumResolvedBy = false;
    bool songReviewStatus = false;
};

FlagSchema readFlagSchema(db::Executor& db) {
    FlagSchema schema;
    schema.songResolutionAction = columnExists(db, "song_flags", "resolution_action");
    schema.albumResolutionAction = columnExists(db, "album_flags", "resolution_action");
    schema.songResolvedAt = columnExists(db, "song_flags", "resolved_at");
    schema.songResolvedBy = columnExists(db, "song_flags", "resolved_by");
    schema.albumResolvedAt = columnExists(db, "album_flags", "resolved_at");
    schema.albumResolvedBy = columnExists(db, "album_flags", "resolved_by");
    schema.songReviewStatus = columnExists(db, "songs", "review_status");
    return schema;
}

std::string optionalColumn(bool present, std::string_view column) {
    return present ? fmt::format("f.{}", column) : "NULL";
}

// The ten flag columns both lists start with.
std::string flagColumns(std::string_view idColumn, bool resolvedAt, bool resolvedBy, bool resolutionAction) {
    return fmt::format("f.id, f.{}, f.flag_type, f.created_by, f.reason, f.status, f.created_at, {}, {}, {}",
                       idColumn, optionalColumn(resolvedAt, "resolved_at"),
                       optionalColumn(resolvedBy, "resolved_by"),
                       optionalColumn(resolutionAction, "resolution_action"));
}

// A song's first primary artist (lowest position), so a song with two primary
// links still lists its flag once.
constexpr std::string_view kPrimaryArtistJoin =
    "LEFT JOIN song_artists sa ON sa.rowid = (SELECT x.rowid FROM song_artists x WHERE x.song_id = s.id "
    "AND x.is_primary = 1 ORDER BY x.position, x.artist_id LIMIT 1) "
    "LEFT JOIN artists ar ON ar.id = sa.artist_id ";

std::string songFlagQuery(const FlagSchema& schema) {
    const std::string columns =
        flagColumns("song_id", schema.songResolvedAt, schema.songResolvedBy, schema.songResolutionAction);
    return fmt::format(
        "SELECT {}, s.title, s.artist, s.album, COALESCE(s.album_id, ''), {}, COALESCE(sa.artist_id, ''), "
        "COALESCE(ar.name, ''), u.username "
        "FROM song_flags f JOIN songs s ON s.id = f.song_id JOIN users u ON u.id = f.created_by {}"
        "WHERE f.status = ? ORDER BY f.created_at DESC, f.rowid DESC",
        columns, schema.songReviewStatus ? "COALESCE(s.review_status, '')" : "''", kPrimaryArtistJoin);
}

std::string albumFlagQuery(const FlagSchema& schema) {
    const std::string columns =
        flagColumns("album_id", schema.albumResolvedAt, schema.albumResolvedBy, schema.albumResolutionAction);
    return fmt::format(
        "SELECT {}, a.name, a.artist, u.username "
        "FROM album_flags f JOIN albums a ON a.id = f.album_id JOIN users u ON u.id = f.created_by "
        "WHERE f.status = ? ORDER BY f.created_at DESC, f.rowid DESC",
        columns);
}

// A row whose required columns hold NULL cannot be read and is left out.
bool readable(const db::Row& row, std::size_t size, std::initializer_list<std::size_t> required) {
    if (row.size() != size) return false;
    for (std::size_t i : required) {
        if (row.isNull(i)) return false;
    }
    return true;
}

// One flag record written straight into the reply's text, keys in record order.
// Lists of ten thousand flags are written this way: a JSON tree of them would
// cost more than their query.
class FlagWriter {
public:
    FlagWriter(std::string& out, const db::Row& row) : out_(out), row_(row) { out_.push_back('{'); }
    FlagWriter(const FlagWriter&) = delete;
    FlagWriter& operator=(const FlagWriter&) = delete;

    void close() { out_.push_back('}'); }

    void text(std::string_view key, std::size_t column) {
        this->key(key);
        appendText(column);
    }
    void nullableText(std::string_view key, std::size_t column) {
        this->key(key);
        if (row_.isNull(column)) {
            out_ += "null";
        } else {
            appendText(column);
        }
    }
    void integer(std::string_view key, std::size_t column) {
        this->key(key);
        out_ += std::to_string(row_.integer(column));
    }
    void nullableInteger(std::string_view key, std::size_t column) {
        this->key(key);
        out_ += row_.isNull(column) ? std::string("null") : std::to_string(row_.integer(column));
    }

    // The keys the two flag records share, from the first ten columns; the
    // flagged item's id goes under idKey.
    void commonKeys(std::string_view idKey, std::size_t usernameColumn) {
        text("id", 0);
        text(idKey, 1);
        text("flagType", 2);
        text("createdBy", 3);
        text("createdByUsername", usernameColumn);
        nullableText("reason", 4);
        text("status", 5);
        integer("createdAt", 6);
        nullableInteger("resolvedAt", 7);
        nullableText("resolvedBy", 8);
        nullableText("resolutionAction", 9);
    }

private:
    // Text columns are read in place; other values as the row converts them.
    void appendText(std::size_t column) {
        if (const auto* stored = std::get_if<std::string>(&row_.value(column))) {
            http::appendJsonString(out_, *stored);
        } else {
            http::appendJsonString(out_, row_.text(column));
        }
    }
    void key(std::string_view name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        http::appendJsonKey(out_, name);
    }

    std::string& out_;
    const db::Row& row_;
    bool first_ = true;
};

constexpr std::size_t kSongFlagColumns = 18;
constexpr std::size_t kAlbumFlagColumns = 13;
// Room reserved per listed flag; a guess that spares most regrowth.
constexpr std::size_t kBytesPerFlag = 512;

// Writes the list as a JSON array of records, skipping unreadable rows.
template <typename WriteRecord>
void appendList(std::string& out, const db::Rows& rows, WriteRecord writeRecord) {
    out.push_back('[');
    bool first = true;
    for (const db::Row& row : rows.rows) {
        const std::size_t mark = out.size();
        if (!first) out.push_back(',');
        if (!writeRecord(row)) {
            out.resize(mark);
            continue;
        }
        first = false;
    }
    out.push_back(']');
}

bool appendSongFlag(std::string& out, const db::Row& row) {
    if (!readable(row, kSongFlagColumns, {0, 1, 2, 3, 5, 6, 10, 11, 12, 17})) return false;
    FlagWriter flag(out, row);
    flag.commonKeys("songId", 17);
    flag.text("songTitle", 10);
    flag.text("songArtist", 11);
    flag.text("songAlbum", 12);
    flag.text("songAlbumId", 13);
    flag.text("songArtistId", 15);
    flag.text("songArtistName", 16);
    flag.text("songReviewStatus", 14);
    flag.close();
    return true;
}

bool appendAlbumFlag(std::string& out, const db::Row& row) {
    if (!readable(row, kAlbumFlagColumns, {0, 1, 2, 3, 5, 6, 10, 11, 12})) return false;
    FlagWriter flag(out, row);
    flag.commonKeys("albumId", 12);
    flag.text("albumName", 10);
    flag.text("albumArtist", 11);
    flag.close();
    return true;
}

Response listingError(const std::string& what, const Error& error) {
    return Response::json(500, nlohmann::json{{"error", what}, {"detail", error.message}});
}

std::int64_t countOrZero(db::Executor& db, const std::string& sql) {
    auto row = db.queryRow(sql);
    return row && row->has_value() ? (*row)->integer(0) : 0;
}

Response resolveFlag(AppContext& ctx, http::Request& request, const std::string& table) {
    const std::string flagId = request.param("id");
    if (flagId.empty()) return Response::jsonError(400, "invalid flag id");
    auto body = parseJsonBody(request);
    std::string action;
    if (!body || !body->is_object() || !readTextField(*body, "action", action))
        return Response::jsonError(400, "invalid body");
    if (action != "fixed" && action != "dismissed")
        return Response::jsonError(400, "action must be 'fixed' or 'dismissed'");

    // Databases from before the resolution action get the column on first use;
    // when that fails the action is left out below.
    if (!columnExists(ctx.db, table, "resolution_action"))
        (void)ctx.db.exec(fmt::format("ALTER TABLE {} ADD COLUMN resolution_action TEXT", table));
    std::string assignments = "status = 'resolved'";
    db::Params params;
    if (columnExists(ctx.db, table, "resolved_at")) {
        assignments += ", resolved_at = ?";
        params.emplace_back(ctx.clock.nowSeconds());
    }
    if (columnExists(ctx.db, table, "resolved_by")) {
        assignments += ", resolved_by = ?";
        params.emplace_back(currentUser(request).id);
    }
    if (columnExists(ctx.db, table, "resolution_action")) {
        assignments += ", resolution_action = ?";
        params.emplace_back(action);
    }
    params.emplace_back(flagId);
    auto updated = ctx.db.exec(
        fmt::format("UPDATE {} SET {} WHERE id = ? AND status = 'pending'", table, assignments), params);
    if (!updated) return Response::jsonError(500, "failed to update flag");
    return Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace

Response handleGetFlags(AppContext& ctx, http::Request& request) {
    std::string status = request.query("status");
    if (status.empty()) status = "pending";
    const FlagSchema schema = readFlagSchema(ctx.db);

    db::Rows songs;
    if (tableExists(ctx.db, "song_flags")) {
        auto rows = ctx.db.query(songFlagQuery(schema), {status});
        if (!rows) return listingError("failed to query song flags", rows.error());
        songs = std::move(*rows);
    }
    db::Rows albums;
    if (tableExists(ctx.db, "album_flags")) {
        auto rows = ctx.db.query(albumFlagQuery(schema), {status});
        if (!rows) return listingError("failed to query album flags", rows.error());
        albums = std::move(*rows);
    }
    std::string body;
    body.reserve((songs.rows.size() + albums.rows.size() + 1) * kBytesPerFlag);
    body += "{\"albumFlags\":";
    appendList(body, albums, [&body](const db::Row& row) { return appendAlbumFlag(body, row); });
    body += ",\"songFlags\":";
    appendList(body, songs, [&body](const db::Row& row) { return appendSongFlag(body, row); });
    body.push_back('}');

    Response reply;
    reply.body = std::move(body);
    reply.setHeader("Content-Type", "application/json");
    return reply;
}

Response handleAdminOverviewCounts(AppContext& ctx, http::Request&) {
    std::int64_t songFlags = 0;
    std::int64_t albumFlags = 0;
    std::int64_t missingGenres = 0;
    if (tableExists(ctx.db, "song_flags"))
        songFlags = countOrZero(ctx.db, "SELECT COUNT(*) FROM song_flags WHERE status = 'pending'");
    if (tableExists(ctx.db, "album_flags"))
        albumFlags = countOrZero(ctx.db, "SELECT COUNT(*) FROM album_flags WHERE status = 'pending'");
    bool genreTables = true;
    for (const char* table : {"songs", "song_artists", "artist_genres", "song_genres"})
        genreTables = genreTables && tableExists(ctx.db, table);
    if (genreTables) missingGenres = library::countSongsWithoutGenre(ctx.db).valueOr(0);
    return Response::json(200, nlohmann::json{{"pendingSongFlags", songFlags},
                                              {"pendingAlbumFlags", albumFlags},
                                              {"missingGenres", missingGenres}});
}

Response handleResolveSongFlag(AppContext& ctx, http::Request& request) {
    return resolveFlag(ctx, request, "song_flags");
}

Response handleResolveAlbumFlag(AppContext& ctx, http::Request& request) {
    return resolveFlag(ctx, request, "album_flags");
}

}  // namespace auralcrate::api
