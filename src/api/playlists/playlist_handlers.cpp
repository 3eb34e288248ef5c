#include "api/playlists/playlist_handlers.h"

#include "api/middleware.h"
#include "api/playlists/error_reply.h"
#include "api/playlists/path_ids.h"
#include "api/playlists/playlist_bodies.h"
#include "api/request_helpers.h"
#include "auth/liked_playlist.h"
#include "playlists/mutable_guard.h"
#include "playlists/playlist_card.h"
#include "playlists/playlist_changes.h"
#include "playlists/playlist_page.h"

namespace auralcrate::api::playlists {
namespace {

namespace domain = ::auralcrate::playlists;

constexpr const char* kInvalidId = "invalid id";
constexpr const char* kInvalidBody = "invalid body";
constexpr const char* kNameRequired = "name is required";

http::Response success() {
    return http::Response::json(200, nlohmann::json{{"success", true}});
}

domain::PageRequest pageRequestOf(const http::Request& request) {
    domain::PageRequest page;
    page.includeLufs = request.query("includeLufs") == "true";
    page.offset = parseIntQuery(request, "offset", 0);
    if (page.offset < 1) page.offset = 0;
    page.limit = parseIntQuery(request, "limit", domain::kDefaultPageLimit);
    if (page.limit < 1 || page.limit > domain::kMaxPageLimit) page.limit = domain::kDefaultPageLimit;
    return page;
}

}  // namespace

http::Response handleGetPlaylists(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    if (auto liked = auth::ensureLikedPlaylist(ctx.db, userId, ctx.clock.nowSeconds()); !liked)
        return errorReply(liked.error());
    auto cards = domain::listPlaylistCards(ctx.db, userId);
    if (!cards) return errorReply(cards.error());
    return http::Response::json(200, nlohmann::json{{"playlists", domain::toJson(*cards)}});
}

http::Response handleCreatePlaylist(AppContext& ctx, http::Request& request) {
    auto playlist = readNewPlaylist(request);
    if (!playlist) return http::Response::jsonError(400, kInvalidBody);
    if (playlist->name.empty()) return http::Response::jsonError(400, kNameRequired);
    auto created = domain::createPlaylist(ctx.db, currentUser(request).id, *playlist, ctx.clock.nowSeconds());
    if (!created) return errorReply(created.error());
    return http::Response::json(200, created->toJson());
}

http::Response handleGetPlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = pathId(request, "id");
    if (id.empty()) return http::Response::jsonError(400, kInvalidId);
    auto page = domain::readPlaylistPage(ctx.db, currentUser(request).id, id, pageRequestOf(request));
    if (!page) return errorReply(page.error());
    return http::Response::json(200, page->toJson());
}

http::Response handleUpdatePlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = pathId(request, "id");
    if (id.empty()) return http::Response::jsonError(400, kInvalidId);
    const std::string& userId = currentUser(request).id;
    if (auto writable = domain::ensurePlaylistMutable(ctx.db, userId, id); !writable)
        return errorReply(writable.error());
    auto edit = readPlaylistEdit(request);
    if (!edit) return http::Response::jsonError(400, kInvalidBody);
    if (edit->name && edit->name->empty()) return http::Response::jsonError(400, kNameRequired);
    if (auto updated = domain::updatePlaylist(ctx.db, userId, id, *edit, ctx.clock.nowSeconds()); !updated)
        return errorReply(updated.error());
    return success();
}

http::Response handleDeletePlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = pathId(request, "id");
    if (id.empty()) return http::Response::jsonError(400, kInvalidId);
    if (auto deleted = domain::deletePlaylist(ctx.db, currentUser(request).id, id); !deleted)
        return errorReply(deleted.error());
    return success();
}

http::Response handleCopyPlaylist(AppContext& ctx, http::Request& request) {
    const std::string id = pathId(request, "id");
    if (id.empty()) return http::Response::jsonError(400, kInvalidId);
    auto name = readCopyName(request);
    if (!name) return http::Response::jsonError(400, kInvalidBody);
    auto copy = domain::copyPlaylist(ctx.db, currentUser(request).id, id, *name, ctx.clock.nowSeconds());
    if (!copy) return errorReply(copy.error());
    return http::Response::json(200, copy->toJson());
}

http::Response handlePlaylistPlayed(AppContext& ctx, http::Request& request) {
    const std::string id = pathId(request, "id");
    if (id.empty()) return http::Response::jsonError(400, "invalid playlist id");
    if (auto played = domain::markPlaylistPlayed(ctx.db, currentUser(request).id, id, ctx.clock.nowSeconds());
        !played)
        return errorReply(played.error());
    return success();
}

}  // namespace auralcrate::api::playlists
