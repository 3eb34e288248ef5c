/*
 * Lists the song and album flags, counts what awaits an administrator and marks flags as resolved.
 * A listing first probes which optional columns exist, then builds a record description per flag
 * kind, and from it the SQL, so old and new databases give replies with the same keys. The
 * database normally builds each record as JSON, and a record with invalid UTF-8 is read again
 * column by column. Both resolve routes share one function that differs only by table name.
 */
#include "api/admin/flag_review_handlers.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "api/schema_checks.h"
#include "http/json_text.h"
#include "http/text_util.h"
#include "library/missing_genres.h"

namespace auralcrate::api {
namespace {

using http::Response;

// Which of the optional columns this database has; asked afresh per request.
struct FlagSchema {
    // Songs and albums are tracked apart, since one flag table can have a column that the other
    // lacks.
    bool songResolutionAction = false;
    bool albumResolutionAction = false;
    bool songResolvedAt = false;
    bool songResolvedBy = false;
    bool albumResolvedAt = false;
    bool albumResolvedBy = false;
    bool songReviewStatus = false;
};

// Costs seven column probes, so a handler reads it once and passes it to both record builders.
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

// One key of a listed flag record and the expression it is read from.
enum class FieldKind { Text, NullableText, Integer, NullableInteger };

// The key is a view and must refer to text that outlives the record, such as the literals used
// here. The expression owns its text because some are built at run time.
struct Field {
    std::string_view key;
    // This is pasted into the SQL as it stands, so it must come from constants in the code and
    // never from a request.
    std::string expression;
    FieldKind kind;
};

// A listed record: its keys in order, and the rows they come from ("f" is the
// flag; the statement adds the status filter and the order).
struct FlagRecord {
    // The order is shared by the JSON keys and the selected columns; appendFromColumns matches
    // them by index.
    std::vector<Field> fields;
    std::string from;
};

// Selecting NULL for a missing column keeps the key in the reply, with the value null, and keeps
// the statement valid.
std::string optionalColumn(bool present, std::string_view column) {
    return present ? fmt::format("f.{}", column) : "NULL";
}

// The keys both records start with; the flagged item's id goes under idKey.
std::vector<Field> commonFields(std::string_view idKey, std::string_view idColumn, bool resolvedAt,
                                bool resolvedBy, bool resolutionAction) {
    // These 11 fields come first in both records. A song flag adds 7 for 18 in all, an album flag
    // 2 for 13.
    return {
        {"id", "f.id", FieldKind::Text},
        {idKey, fmt::format("f.{}", idColumn), FieldKind::Text},
        {"flagType", "f.flag_type", FieldKind::Text},
        {"createdBy", "f.created_by", FieldKind::Text},
        {"createdByUsername", "u.username", FieldKind::Text},
        {"reason", "f.reason", FieldKind::NullableText},
        {"status", "f.status", FieldKind::Text},
        {"createdAt", "f.created_at", FieldKind::Integer},
        {"resolvedAt", optionalColumn(resolvedAt, "resolved_at"), FieldKind::NullableInteger},
        {"resolvedBy", optionalColumn(resolvedBy, "resolved_by"), FieldKind::NullableText},
        {"resolutionAction", optionalColumn(resolutionAction, "resolution_action"), FieldKind::NullableText}};
}

// A song's first primary artist (lowest position), so a song with two primary
// links still lists its flag once.
constexpr std::string_view kPrimaryArtistJoin =
    " LEFT JOIN song_artists sa ON sa.rowid = (SELECT x.rowid FROM song_artists x WHERE x.song_id = s.id "
    "AND x.is_primary = 1 ORDER BY x.position, x.artist_id LIMIT 1) "
    "LEFT JOIN artists ar ON ar.id = sa.artist_id";

// The song and user are inner joins, so a flag whose song or creator no longer exists is not
// listed. The artist is a left join, so a song without a primary artist still appears, with empty
// artist fields.
FlagRecord songFlagRecord(const FlagSchema& schema) {
    FlagRecord record{
        commonFields("songId", "song_id", schema.songResolvedAt, schema.songResolvedBy,
                     schema.songResolutionAction),
        "FROM song_flags f JOIN songs s ON s.id = f.song_id JOIN users u ON u.id = f.created_by" +
            std::string(kPrimaryArtistJoin)};
    // Without the column the review status reads as an empty string, the same as a NULL status.
    const std::string reviewStatus = schema.songReviewStatus ? "COALESCE(s.review_status, '')" : "''";
    // Elements of an initializer list are const, so the loop takes a copy of each and moves that
    // copy into the record.
    for (Field field :
         std::initializer_list<Field>{{"songTitle", "s.title", FieldKind::Text},
                                      {"songArtist", "s.artist", FieldKind::Text},
                                      {"songAlbum", "s.album", FieldKind::Text},
                                      {"songAlbumId", "COALESCE(s.album_id, '')", FieldKind::Text},
                                      {"songArtistId", "COALESCE(sa.artist_id, '')", FieldKind::Text},
                                      {"songArtistName", "COALESCE(ar.name, '')", FieldKind::Text},
                                      {"songReviewStatus", reviewStatus, FieldKind::Text}})
        record.fields.push_back(std::move(field));
    return record;
}

// Album flags need no artist join, as the artist's name is read from the album row itself.
FlagRecord albumFlagRecord(const FlagSchema& schema) {
    FlagRecord record{
        commonFields("albumId", "album_id", schema.albumResolvedAt, schema.albumResolvedBy,
                     schema.albumResolutionAction),
        "FROM album_flags f JOIN albums a ON a.id = f.album_id JOIN users u ON u.id = f.created_by"};
    record.fields.push_back({"albumName", "a.name", FieldKind::Text});
    record.fields.push_back({"albumArtist", "a.artist", FieldKind::Text});
    return record;
}

// The listing statement: the flag's id and the whole record as JSON text,
// built by the database. Ten thousand records come back as ten thousand
// texts instead of a hundred and eighty thousand values.
std::string listingQuery(const FlagRecord& record) {
    // Builds the arguments of json_object as key and expression pairs: 'id', f.id, 'songId',
    // f.song_id and so on. The keys stand inside SQL quotes, so a key must not contain a single
    // quote.
    std::string object;
    for (const Field& field : record.fields) {
        if (!object.empty()) object += ", ";
        object += fmt::format("'{}', {}", field.key, field.expression);
    }
    // The status is bound, not pasted, as it comes from the request. Newest flags come first, and
    // rowid settles equal times so that the order is stable.
    return fmt::format(
        "SELECT f.id, json_object({}) {} WHERE f.status = ? ORDER BY f.created_at DESC, f.rowid DESC", object,
        record.from);
}

// The same record as separate columns, for one flag.
std::string columnsQuery(const FlagRecord& record) {
    // The columns get no names; their position alone ties them to record.fields.
    std::string columns;
    for (const Field& field : record.fields) {
        if (!columns.empty()) columns += ", ";
        columns += field.expression;
    }
    return fmt::format("SELECT {} {} WHERE f.id = ?", columns, record.from);
}

// Writes one value by its declared kind. Only the two nullable kinds can give null; numbers go out
// bare and everything else as an escaped string.
void appendValue(std::string& out, const db::Row& row, std::size_t i, FieldKind kind) {
    const bool nullable = kind == FieldKind::NullableText || kind == FieldKind::NullableInteger;
    if (nullable && row.isNull(i)) {
        out += "null";
    } else if (kind == FieldKind::Integer || kind == FieldKind::NullableInteger) {
        out += std::to_string(row.integer(i));
    } else {
        http::appendJsonString(out, row.text(i));
    }
}

// A record written from its columns, each text as the reply writer writes it.
// Used for records holding invalid UTF-8, which the database's JSON text would
// carry unchanged.
bool appendFromColumns(std::string& out, db::Executor& db, const FlagRecord& record,
                       const std::string& flagId) {
    auto row = db.queryRow(columnsQuery(record), {flagId});
    // The flag may be gone since the list was read, and the size check keeps every index below
    // within the row. Nothing has been appended yet when this returns false.
    if (!row || !row->has_value() || (*row)->size() != record.fields.size()) return false;
    out.push_back('{');
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        if (i > 0) out.push_back(',');
        http::appendJsonKey(out, record.fields[i].key);
        appendValue(out, **row, i, record.fields[i].kind);
    }
    out.push_back('}');
    return true;
}

// The flags of one status, each row its id and its record as JSON text.
Result<db::Rows> queryFlagList(db::Executor& db, const FlagRecord& record, const std::string& status) {
    return db.query(listingQuery(record), {status});
}

// Appends the listed records as a JSON array; rows that cannot be read are
// left out.
void appendFlagList(std::string& out, const db::Rows& rows, db::Executor& db, const FlagRecord& record) {
    out.push_back('[');
    // Stays true until a record has really been written, so a skipped first row leaves no leading
    // comma.
    bool first = true;
    for (const db::Row& row : rows.rows) {
        // Column 1 is the JSON text. A value of another type gives a null pointer and the row is
        // skipped.
        const auto* json = std::get_if<std::string>(&row.value(1));
        if (json == nullptr) continue;
        // Marks the end before the comma, so a failed record can be cut off together with its
        // comma. If the second of three records fails, the array holds the first and third with
        // one comma between them.
        const std::size_t mark = out.size();
        if (!first) out.push_back(',');
        if (http::isValidUtf8(*json)) {
            // Valid text is used without a second query, which keeps the usual case to one
            // statement per list.
            http::appendJsonText(out, *json);
        } else if (!appendFromColumns(out, db, record, row.text(0))) {
            out.resize(mark);
            continue;
        }
        first = false;
    }
    out.push_back(']');
}

// The bytes the records take as listed (escapes aside), so the reply is
// allocated once.
std::size_t listedSize(const db::Rows& rows) {
    // Two brackets plus one byte per row for commas. Three records take 5 bytes on top of their
    // texts, one more than needed, as only two commas are written.
    std::size_t size = 2 + rows.rows.size();
    for (const db::Row& row : rows.rows) {
        if (const auto* json = std::get_if<std::string>(&row.value(1))) size += json->size();
    }
    return size;
}

// Names the list that failed and passes on the database's message as the detail.
Response listingError(const std::string& what, const Error& error) {
    return Response::json(500, nlohmann::json{{"error", what}, {"detail", error.message}});
}

// A failed query and an empty result both count as 0, so the overview still answers when one count
// cannot be read.
std::int64_t countOrZero(db::Executor& db, const std::string& sql) {
    auto row = db.queryRow(sql);
    return row && row->has_value() ? (*row)->integer(0) : 0;
}

// The table name goes straight into the SQL, so callers must pass a fixed name; the two below pass
// literals.
Response resolveFlag(AppContext& ctx, http::Request& request, const std::string& table) {
    const std::string flagId = request.param("id");
    if (flagId.empty()) return errorReply(invalid("invalid flag id"));
    auto body = parseJsonBody(request);
    std::string action;
    // The order of these tests matters: the body may be dereferenced only after it parsed, and the
    // field read only once it is known to be an object.
    if (!body || !body->is_object() || !readTextField(*body, "action", action))
        return errorReply(invalid("invalid body"));
    if (action != "fixed" && action != "dismissed")
        return errorReply(invalid("action must be 'fixed' or 'dismissed'"));

    // Databases from before the resolution action get the column on first use;
    // when that fails the action is left out below.
    if (!columnExists(ctx.db, table, "resolution_action"))
        (void)ctx.db.exec(fmt::format("ALTER TABLE {} ADD COLUMN resolution_action TEXT", table));
    // The assignments and the parameters grow together, because placeholders are filled by
    // position. With all three optional columns present the parameters are the time, the user id,
    // the action and last the flag id, four in all.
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
    // Asked again after the attempt to add the column, so the update names it only if it is there
    // now.
    if (columnExists(ctx.db, table, "resolution_action")) {
        assignments += ", resolution_action = ?";
        params.emplace_back(action);
    }
    params.emplace_back(flagId);
    // Only a pending flag is changed. Resolving the same flag again matches no row and so keeps
    // the first time, user and action.
    auto updated = ctx.db.exec(
        fmt::format("UPDATE {} SET {} WHERE id = ? AND status = 'pending'", table, assignments), params);
    if (!updated) return errorReply(internal("failed to update flag"), updated.error());
    return Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace

Response handleGetFlags(AppContext& ctx, http::Request& request) {
    std::string status = request.query("status");
    // Without a status the pending flags are listed. Other values are not checked against a list;
    // one that no flag has gives two empty arrays.
    if (status.empty()) status = "pending";
    const FlagSchema schema = readFlagSchema(ctx.db);

    const FlagRecord songRecord = songFlagRecord(schema);
    db::Rows songs;
    // A missing table leaves the rows empty, so its key still appears in the reply with an empty
    // array.
    if (tableExists(ctx.db, "song_flags")) {
        auto rows = queryFlagList(ctx.db, songRecord, status);
        // One failed query fails the whole reply, so a client never takes a broken list for an
        // empty one.
        if (!rows) return listingError("failed to query song flags", rows.error());
        songs = std::move(*rows);
    }
    const FlagRecord albumRecord = albumFlagRecord(schema);
    db::Rows albums;
    if (tableExists(ctx.db, "album_flags")) {
        auto rows = queryFlagList(ctx.db, albumRecord, status);
        if (!rows) return listingError("failed to query album flags", rows.error());
        albums = std::move(*rows);
    }
    // Written in key order: "albumFlags" before "songFlags".
    Response reply;
    // The fixed text takes 28 bytes: 14 for the opening with its key, 13 for the second key and 1
    // for the closing brace. The 32 cover that, and escapes may still make the text grow.
    reply.body.reserve(listedSize(songs) + listedSize(albums) + 32);
    reply.body = "{\"albumFlags\":";
    appendFlagList(reply.body, albums, ctx.db, albumRecord);
    reply.body += ",\"songFlags\":";
    appendFlagList(reply.body, songs, ctx.db, songRecord);
    reply.body += "}";
    reply.setHeader("Content-Type", "application/json");
    return reply;
}

Response handleGetOverviewCounts(AppContext& ctx, http::Request&) {
    // Each count keeps its 0 when its table does not exist, so a new or older database still gets
    // all three keys.
    std::int64_t songFlags = 0;
    std::int64_t albumFlags = 0;
    std::int64_t missingGenres = 0;
    if (tableExists(ctx.db, "song_flags"))
        songFlags = countOrZero(ctx.db, "SELECT COUNT(*) FROM song_flags WHERE status = 'pending'");
    if (tableExists(ctx.db, "album_flags"))
        albumFlags = countOrZero(ctx.db, "SELECT COUNT(*) FROM album_flags WHERE status = 'pending'");
    bool genreTables = true;
    // The count is attempted only if all four tables exist. After the first missing one the &&
    // skips the remaining probes.
    for (const char* table : {"songs", "song_artists", "artist_genres", "song_genres"})
        genreTables = genreTables && tableExists(ctx.db, table);
    // A failure of the count itself also reads as 0.
    if (genreTables) missingGenres = library::countSongsWithoutGenre(ctx.db).valueOr(0);
    return Response::json(200, nlohmann::json{{"pendingSongFlags", songFlags},
                                              {"pendingAlbumFlags", albumFlags},
                                              {"missingGenres", missingGenres}});
}

// The table name fixed here is the only difference from the album route.
Response handleResolveSongFlag(AppContext& ctx, http::Request& request) {
    return resolveFlag(ctx, request, "song_flags");
}

Response handleResolveAlbumFlag(AppContext& ctx, http::Request& request) {
    return resolveFlag(ctx, request, "album_flags");
}

}  // namespace auralcrate::api
