/*
 * Connects the catalogue's paths to their handlers, each with the largest body it accepts.
 * Handlers receive the application context through bind and read path parameters by the names
 * written here, so a name in a path and the one its handler asks for must change together. Reads,
 * streams and library changes take no body; edits, flags and search history entries take a small
 * JSON one.
 */
#include "api/catalogue/catalogue_routes.h"

#include "api/body_limits.h"
#include "api/catalogue/album_handlers.h"
#include "api/catalogue/album_library_handlers.h"
#include "api/catalogue/artist_handlers.h"
#include "api/catalogue/flag_handlers.h"
#include "api/catalogue/metadata_handlers.h"
#include "api/catalogue/recently_played_handlers.h"
#include "api/catalogue/search_handlers.h"
#include "api/catalogue/search_history_handlers.h"
#include "api/catalogue/song_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

// Within the area the rows keep the route table's order: the first match answers.
void registerCatalogueRoutes(http::Group& api, AppContext& context) {
    api.get("/songs", kNoBody, bind(context, handleGetSongs));
    api.get("/songs/count", kNoBody, bind(context, handleGetSongCount));
    api.get("/autoplay", kNoBody, bind(context, handleGetAutoplaySongs));
    api.get("/search", kNoBody, bind(context, handleSearchSongs));
    api.get("/search/history", kNoBody, bind(context, handleGetSearchHistory));
    api.post("/search/history", kSmallJsonBody, bind(context, handlePostSearchHistory));
    api.post("/search/history/song", kSmallJsonBody, bind(context, handlePostSearchHistorySong));
    api.get("/stream/:id", kNoBody, bind(context, handleStreamSong));
    api.get("/cover/:id", kNoBody, bind(context, handleGetCover));
    api.get("/songs/:id/playlists", kNoBody, bind(context, handleGetSongPlaylists));
    api.put("/songs/:id/metadata", kSmallJsonBody, bind(context, handleUpdateSongMetadata));
    api.post("/songs/:id/flag", kSmallJsonBody, bind(context, handleFlagSong));
    api.get("/albums", kNoBody, bind(context, handleGetAlbums));
    // The parameter is called :album here because handleGetAlbumSongs asks for "album"; the
    // library and flag handlers further down ask for "id".
    api.get("/albums/:album", kNoBody, bind(context, handleGetAlbumSongs));
    api.get("/albums/:id/library", kNoBody, bind(context, handleGetAlbumLibraryStatus));
    // Adding and removing need no body: the path names the album and the session names the user.
    api.post("/albums/:id/library", kNoBody, bind(context, handleAddAlbumToLibrary));
    api.del("/albums/:id/library", kNoBody, bind(context, handleRemoveAlbumFromLibrary));
    api.get("/library/collections", kNoBody, bind(context, handleGetLibraryCollections));
    api.put("/albums/:id/metadata", kSmallJsonBody, bind(context, handleUpdateAlbumMetadata));
    // Shares its logic with the song flag above; both read the item from :id, so the two paths
    // must keep that name.
    api.post("/albums/:id/flag", kSmallJsonBody, bind(context, handleFlagAlbum));
    // :artist may hold an id or an artist name; the handler tells them apart by shape.
    api.get("/artists/:artist", kNoBody, bind(context, handleGetArtist));
    api.get("/recently-played", kNoBody, bind(context, handleGetRecentlyPlayedAlbums));
}

}  // namespace auralcrate::api
