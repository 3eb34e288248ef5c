/*
 * Lets the signed-in user check, add and remove albums in the personal library, and lists that
 * library together with the playlists. Each album handler checks the id from the path, then makes
 * one library call for the current user. All four need the authentication middleware to have run,
 * since they take the user from the request.
 */
#include "api/catalogue/album_library_handlers.h"

#include "api/error_reply.h"
#include "api/middleware.h"
#include "api/path_params.h"
#include "auth/liked_playlist.h"
#include "library/album_library.h"
#include "playlists/playlist_card.h"

namespace auralcrate::api {
namespace {

constexpr const char* kInvalidAlbumId = "invalid album id";

http::Response success() {
    return http::Response::json(200, nlohmann::json{{"success", true}});
}

}  // namespace

http::Response handleGetAlbumLibraryStatus(AppContext& ctx, http::Request& request) {
    const std::string albumId = decodedParam(request, "id");
    // An empty id is refused with an error reply before the database is touched.
    if (albumId.empty()) return errorReply(invalid(kInvalidAlbumId));
    auto linked = library::albumInLibrary(ctx.db, currentUser(request).id, albumId);
    if (!linked) return errorReply(linked.error());
    return http::Response::json(200, nlohmann::json{{"inLibrary", *linked}});
}

http::Response handleAddAlbumToLibrary(AppContext& ctx, http::Request& request) {
    const std::string albumId = decodedParam(request, "id");
    if (albumId.empty()) return errorReply(invalid(kInvalidAlbumId));
    // The time of adding comes from the context's clock, not from the client.
    if (auto added =
            library::addAlbumToLibrary(ctx.db, currentUser(request).id, albumId, ctx.clock.nowSeconds());
        !added)
        return errorReply(added.error());
    return success();
}

http::Response handleRemoveAlbumFromLibrary(AppContext& ctx, http::Request& request) {
    const std::string albumId = decodedParam(request, "id");
    if (albumId.empty()) return errorReply(invalid(kInvalidAlbumId));
    if (auto removed = library::removeAlbumFromLibrary(ctx.db, currentUser(request).id, albumId); !removed)
        return errorReply(removed.error());
    return success();
}

http::Response handleGetLibraryCollections(AppContext& ctx, http::Request& request) {
    const std::string& userId = currentUser(request).id;
    // Runs before the listing so that a user who has no liked playlist yet gets one in this very
    // reply.
    if (auto liked = auth::ensureLikedPlaylist(ctx.db, userId, ctx.clock.nowSeconds()); !liked)
        return errorReply(liked.error());
    auto cards = playlists::listPlaylistCards(ctx.db, userId);
    if (!cards) return errorReply(cards.error());
    // The reply is all or nothing: if the albums cannot be read, the playlists already fetched are
    // not sent either.
    auto albums = library::listLibraryAlbums(ctx.db, userId);
    if (!albums) return errorReply(albums.error());
    // Created as an array up front, so a library without albums is sent as [] instead of null.
    nlohmann::json albumCards = nlohmann::json::array();
    for (const auto& card : *albums) albumCards.push_back(card.toJson());
    return http::Response::json(
        200, nlohmann::json{{"playlists", playlists::toJson(*cards)}, {"albums", albumCards}});
}

}  // namespace auralcrate::api
