/*
 * Checks a request's id and body, looks the row up, and only then writes. A song edit first finds
 * or creates the album by name, because a song row stores both its album's text and its album's
 * id. An album edit goes from the parsed body to a set of collected changes, and then to an UPDATE
 * built from just those changes. Since songs repeat the album's name, a rename writes two tables,
 * and so it runs in a transaction.
 */
#include "api/catalogue/metadata_handlers.h"

#include <optional>
#include <string>
#include <vector>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "uuidgen/uuid.h"

namespace auralcrate::api {
namespace {

using http::Response;

struct SongEdit {
    std::string title;
    std::string album;
};

// Checks shape and types only; empty texts pass through, and the handler rejects them with a
// message of its own.
std::optional<SongEdit> readSongEdit(const http::Request& request) {
    auto body = parseJsonBody(request);
    SongEdit edit;
    // The order of the tests matters: the body is dereferenced only once it holds a value, and
    // fields are read only from an object.
    if (!body || !body->is_object() || !readTextField(*body, "title", edit.title) ||
        !readTextField(*body, "album", edit.album))
        return std::nullopt;
    return edit;
}

// The album of that name, created for artist when no album has it. Names are
// unique across artists, so an existing album is used whoever its artist is.
Result<std::string> albumNamed(AppContext& ctx, const std::string& name, const std::string& artist) {
    auto found = ctx.db.queryRow("SELECT id FROM albums WHERE name = ?", {name});
    // The result has two layers: the outer one fails when the query failed, the inner one is empty
    // when no album has the name. Only the second case goes on to insert.
    if (!found) return internal("database error");
    if (found->has_value()) return (*found)->text(0);
    std::string id = uuidgen::generateUUID();
    auto inserted = ctx.db.exec("INSERT INTO albums (id, name, artist, created_at) VALUES (?, ?, ?, ?)",
                                {id, name, artist, ctx.clock.nowSeconds()});
    if (!inserted) return internal("failed to create album");
    return id;
}

// The collected changes of an album edit, in statement order.
struct AlbumEdit {
    std::optional<std::string> name;
    bool clearCover = false;
    std::optional<std::string> coverSongId;

    // Must be false before applyAlbumEdit runs: without a change its statement would have nothing
    // between SET and WHERE.
    bool empty() const { return !name && !clearCover && !coverSongId; }
};

// The body's keys: "name" and "coverSongId" texts, "removeCover" a boolean;
// each may be absent or null. nullopt for a body of another shape.
struct AlbumEditBody {
    std::string name;
    std::optional<std::string> coverSongId;
    bool removeCover = false;
};

std::optional<AlbumEditBody> readAlbumEditBody(const http::Request& request) {
    auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    AlbumEditBody edit;
    if (!readTextField(*body, "name", edit.name)) return std::nullopt;
    // An absent or null key leaves the optional unset, so "no cover given" stays distinct from a
    // text. The name needs no such distinction, as an empty name counts as no rename.
    if (auto cover = body->find("coverSongId"); cover != body->end() && !cover->is_null()) {
        if (!cover->is_string()) return std::nullopt;
        edit.coverSongId = cover->get<std::string>();
    }
    if (auto remove = body->find("removeCover"); remove != body->end() && !remove->is_null()) {
        if (!remove->is_boolean()) return std::nullopt;
        edit.removeCover = remove->get<bool>();
    }
    return edit;
}

bool songExists(db::Executor& db, const std::string& songId) {
    auto row = db.queryRow("SELECT 1 FROM songs WHERE id = ?", {songId});
    return row && row->has_value();
}

// A cover song that names no song is dropped without a word.
AlbumEdit collectAlbumEdit(AppContext& ctx, const AlbumEditBody& body) {
    AlbumEdit edit;
    if (!body.name.empty()) edit.name = body.name;
    // Removal wins: a body with both keys clears the cover, and the song id is not even looked up.
    if (body.removeCover) {
        edit.clearCover = true;
    } else if (body.coverSongId && songExists(ctx.db, *body.coverSongId)) {
        edit.coverSongId = body.coverSongId;
    }
    return edit;
}

// The album row and, on a rename, its songs' album text change together or
// not at all.
Status applyAlbumEdit(AppContext& ctx, const std::string& albumId, const AlbumEdit& edit) {
    const Error failed = internal("failed to update album");
    std::vector<std::string> assignments;
    db::Params params;
    // Placeholders bind by position, so each "= ?" adds its value in the same step, and the album
    // id for WHERE comes last.
    if (edit.name) {
        assignments.emplace_back("name = ?");
        params.emplace_back(*edit.name);
    }
    if (edit.clearCover) {
        assignments.emplace_back("cover_song_id = NULL");
    } else if (edit.coverSongId) {
        assignments.emplace_back("cover_song_id = ?");
        params.emplace_back(*edit.coverSongId);
    }
    // With the name "Blue" and a cleared cover this gives "UPDATE albums SET name = ?,
    // cover_song_id = NULL WHERE id = ?" with the values "Blue" and the album id.
    std::string sql = "UPDATE albums SET ";
    for (std::size_t i = 0; i < assignments.size(); ++i) sql += (i > 0 ? ", " : "") + assignments[i];
    sql += " WHERE id = ?";
    params.emplace_back(albumId);

    auto tx = ctx.db.begin(db::Database::Mode::Immediate);
    if (!tx) return failed;
    if (!tx->exec(sql, params)) return failed;
    // Runs only on a rename and finds songs by album_id, so a song that merely carries the same
    // album text without the link is left alone.
    if (edit.name && !tx->exec("UPDATE songs SET album = ? WHERE album_id = ?", {*edit.name, albumId}))
        return failed;
    if (!tx->commit()) return failed;
    return {};
}

}  // namespace

Response handleUpdateSongMetadata(AppContext& ctx, http::Request& request) {
    const std::string songId = request.param("id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    auto edit = readSongEdit(request);
    if (!edit) return errorReply(invalid("invalid body"));
    // Both texts are needed because the update below overwrites both; unlike an album edit, there
    // is no partial song edit.
    if (edit->title.empty() || edit->album.empty())
        return errorReply(invalid("title and album are required"));

    // Read before the album look-up for two reasons: an unknown song id must not create an album,
    // and a new album needs the song's artist.
    auto song = ctx.db.queryRow("SELECT artist FROM songs WHERE id = ?", {songId});
    if (!song || !song->has_value()) return errorReply(notFound("song not found"));
    auto albumId = albumNamed(ctx, edit->album, (*song)->text(0));
    if (!albumId) return errorReply(albumId.error());

    // Album text and album id are set in one statement, so the song cannot end up with the name of
    // one album and the id of another.
    auto updated = ctx.db.exec("UPDATE songs SET title = ?, album = ?, album_id = ? WHERE id = ?",
                               {edit->title, edit->album, *albumId, songId});
    if (!updated) return errorReply(internal("failed to update song"), updated.error());
    return Response::json(200, nlohmann::json{{"success", true}});
}

Response handleUpdateAlbumMetadata(AppContext& ctx, http::Request& request) {
    const std::string albumId = request.param("id");
    if (albumId.empty()) return errorReply(invalid("invalid album id"));
    auto body = readAlbumEditBody(request);
    if (!body) return errorReply(invalid("invalid body"));
    auto count = ctx.db.queryRow("SELECT COUNT(*) FROM albums WHERE id = ?", {albumId});
    // COUNT(*) yields a row even when nothing matches, so an unknown album shows up as 0 and not
    // as a missing row.
    if (!count || !count->has_value() || (*count)->integer(0) == 0)
        return errorReply(notFound("album not found"));

    const AlbumEdit edit = collectAlbumEdit(ctx, *body);
    // Also reached by a body that is well formed but changes nothing, such as an empty name or a
    // cover id that names no song.
    if (edit.empty()) return errorReply(invalid("no updates provided"));
    if (auto applied = applyAlbumEdit(ctx, albumId, edit); !applied) return errorReply(applied.error());
    return Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace auralcrate::api
