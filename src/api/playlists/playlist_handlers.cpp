/*
 * Answers the requests that list, create, read, change, delete and copy playlists or mark them
 * played. Each handler is a chain of checks and calls in which the first failure returns its error
 * reply, so nothing after it runs. Input that can be judged from the path or body alone gets a
 * fixed text through invalid(); failures from the database calls pass on the error they came with.
 * Those calls get the caller's id from currentUser, and the ones that need a time get it from
 * ctx.clock.
 */
#include "api/playlists/playlist_handlers.h"

#include "api/error_reply.h"
#include "api/middleware.h"
#include "api/path_params.h"
#include "api/playlists/playlist_bodies.h"
#include "api/query_params.h"
#include "auth/liked_playlist.h"
#include "playlists/mutable_guard.h"
#include "playlists/playlist_card.h"
#include "playlists/playlist_changes.h"
#include "playlists/playlist_page.h"

namespace auralcrate::api {
namespace {

constexpr const char* kInvalidId = "invalid id";
constexpr const char* kInvalidBody = "invalid body";
constexpr const char* kNameRequired = "name is required";

// The reply for changes that have no record to send back; create and copy answer with the new
// playlist instead.
http::Response success() {
    return http::Response::json(200, nlohmann::json{{"success", true}});
}

// Paging values out of range are corrected, not refused: an offset of -5 becomes 0, and a limit of
// 0 or of one above the maximum becomes the default, not the nearest bound.
playlists::PageRequest pageRequestOf(const http::Request& request) {
    playlists::PageRequest page;
    // Only the exact text "true" switches this on; "1" or "TRUE" leaves it off.
    page.includeLufs = request.query("includeLufs") == "true";
    page.offset = parseIntQuery(request, "offset", 0);
    if (page.offset < 1) page.offset = 0;
    page.limit = parseIntQuery(request, "limit", playlists::kDefaultPageLimit);
    if (page.limit < 1 || page.limit > playlists::kMaxPageLimit) page.limit = playlists::kDefaultPageLimit;
    return page;
}

}  // namespace

http::Response handleGetPlaylists(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    // Comes before the cards are read, so the liked playlist can already be in this same reply. If
    // it fails, no list is sent.
    if (auto liked = auth::ensureLikedPlaylist(ctx.db, userId, ctx.clock.nowSeconds()); !liked)
        return errorReply(liked.error());
    auto cards = playlists::listPlaylistCards(ctx.db, userId);
    if (!cards) return errorReply(cards.error());
    return http::Response::json(200, nlohmann::json{{"playlists", playlists::toJson(*cards)}});
}

http::Response handleCreatePlaylist(AppContext& ctx, http::Request& request) {
    auto playlist = readNewPlaylist(request);
    if (!playlist) return errorReply(invalid(kInvalidBody));
    // A body without a name reads as "", so a missing name and an empty one both end here.
    if (playlist->name.empty()) return errorReply(invalid(kNameRequired));
    auto created =
        playlists::createPlaylist(ctx.db, currentUser(request).id, *playlist, ctx.clock.nowSeconds());
    if (!created) return errorReply(created.error());
    return http::Response::json(200, created->toJson());
}

http::Response handleGetPlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = decodedParam(request, "id");
    // Only an empty id is caught here; whether the playlist exists is left to the call below.
    if (id.empty()) return errorReply(invalid(kInvalidId));
    auto page = playlists::readPlaylistPage(ctx.db, currentUser(request).id, id, pageRequestOf(request));
    if (!page) return errorReply(page.error());
    return http::Response::json(200, page->toJson());
}

http::Response handleUpdatePlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = decodedParam(request, "id");
    if (id.empty()) return errorReply(invalid(kInvalidId));
    const std::string& userId = currentUser(request).id;
    // Runs before the body is read, so a playlist that may not be changed answers with the guard's
    // error even when the body is malformed too.
    if (auto writable = playlists::ensurePlaylistMutable(ctx.db, userId, id); !writable)
        return errorReply(writable.error());
    auto edit = readPlaylistEdit(request);
    if (!edit) return errorReply(invalid(kInvalidBody));
    // A missing name is fine in an edit: {"description": "x"} passes, while {"name": ""} is
    // refused.
    if (edit->name && edit->name->empty()) return errorReply(invalid(kNameRequired));
    if (auto updated = playlists::updatePlaylist(ctx.db, userId, id, *edit, ctx.clock.nowSeconds()); !updated)
        return errorReply(updated.error());
    return success();
}

http::Response handleDeletePlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = decodedParam(request, "id");
    if (id.empty()) return errorReply(invalid(kInvalidId));
    if (auto deleted = playlists::deletePlaylist(ctx.db, currentUser(request).id, id); !deleted)
        return errorReply(deleted.error());
    return success();
}

http::Response handleCopyPlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = decodedParam(request, "id");
    if (id.empty()) return errorReply(invalid(kInvalidId));
    auto name = readCopyName(request);
    // nullopt means a malformed body. An empty name is let through, unlike in
    // handleCreatePlaylist, and copyPlaylist has to deal with it.
    if (!name) return errorReply(invalid(kInvalidBody));
    auto copy = playlists::copyPlaylist(ctx.db, currentUser(request).id, id, *name, ctx.clock.nowSeconds());
    if (!copy) return errorReply(copy.error());
    return http::Response::json(200, copy->toJson());
}

http::Response handleMarkPlaylistPlayed(AppContext& ctx, http::Request& request) {
    const std::string id = decodedParam(request, "id");
    // This text differs from kInvalidId and reaches the client, so using the constant here would
    // change the reply.
    if (id.empty()) return errorReply(invalid("invalid playlist id"));
    if (auto played =
            playlists::markPlaylistPlayed(ctx.db, currentUser(request).id, id, ctx.clock.nowSeconds());
        !played)
        return errorReply(played.error());
    return success();
}

}  // namespace auralcrate::api
