/*
 * Applies an administrator's corrections to a song's genres and to its title, artist and album.
 * Each handler decodes the song id, reads the body into plain values, and passes them to the
 * library code that does the writing. The readers return nullopt for a body of the wrong shape,
 * which becomes an "invalid body" reply before the database is touched.
 */
#include "api/admin/song_edit_handlers.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/path_params.h"
#include "library/song_genre_edit.h"
#include "library/song_metadata_edit.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

// The texts of "genres"; nullopt for a body of another shape. An absent or
// null list is empty.
std::optional<std::vector<std::string>> readGenres(const http::Request& request) {
    const auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    std::vector<std::string> genres;
    const auto list = body->find("genres");
    // Returns an empty list and not nullopt, so the client is told that a genre is required and
    // not that its body is invalid.
    if (list == body->end() || list->is_null()) return genres;
    if (!list->is_array()) return std::nullopt;
    for (const auto& item : *list) {
        // One item that is not text refuses the whole list; nothing is skipped or converted.
        if (!item.is_string()) return std::nullopt;
        genres.push_back(item.get<std::string>());
    }
    return genres;
}

std::optional<library::SongMetadataEdit> readMetadataEdit(const http::Request& request) {
    const auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    library::SongMetadataEdit edit;
    // Pairs each key with a pointer to its member of the edit, so reading and trimming happen in
    // place: "  Blue " is stored as "Blue", and a text of spaces alone becomes "".
    for (auto [key, field] : {std::pair{"title", &edit.title}, std::pair{"artistId", &edit.artistId},
                              std::pair{"artistName", &edit.artistName}, std::pair{"albumId", &edit.albumId},
                              std::pair{"albumName", &edit.albumName}}) {
        if (!readTextField(*body, key, *field)) return std::nullopt;
        *field = text::trimSpace(*field);
    }
    return edit;
}

bool songExists(AppContext& ctx, const std::string& songId) {
    auto row = ctx.db.queryRow("SELECT 1 FROM songs WHERE id = ?", {songId});
    // A failed query gives false too, so the caller answers it as "song not found".
    return row && row->has_value();
}

Response success() {
    return Response::json(200, json{{"success", true}});
}

}  // namespace

Response handleAdminUpdateSongGenres(AppContext& ctx, http::Request& request) {
    const std::string songId = decodedParam(request, "id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    const auto genres = readGenres(request);
    if (!genres) return errorReply(invalid("invalid body"));
    const auto names = library::canonicalGenreNames(*genres);
    // Tested on the canonical names and not on the sent list, since those are what would replace
    // the song's genres.
    if (names.empty()) return errorReply(invalid("at least one genre is required"));
    // Comes after the body checks, so a malformed request costs no query.
    if (!songExists(ctx, songId)) return errorReply(notFound("song not found"));
    if (auto replaced = library::replaceSongGenres(ctx.db, songId, names); !replaced)
        return errorReply(replaced.error());
    return success();
}

Response handleAdminUpdateSongMetadata(AppContext& ctx, http::Request& request) {
    const std::string songId = decodedParam(request, "id");
    if (songId.empty()) return errorReply(invalid("invalid song id"));
    const auto edit = readMetadataEdit(request);
    if (!edit) return errorReply(invalid("invalid body"));
    // There is no separate existence check here: the reply carries whatever error the edit itself
    // reports.
    if (auto edited = library::editSongMetadata(ctx.db, songId, *edit, ctx.clock.nowSeconds()); !edited)
        return errorReply(edited.error());
    return success();
}

}  // namespace auralcrate::api
