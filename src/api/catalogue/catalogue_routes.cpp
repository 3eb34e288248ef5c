#include "api/catalogue/catalogue_routes.h"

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
    api.get("/songs", bind(context, handleGetSongs));
    api.get("/songs/count", bind(context, handleGetSongCount));
    api.get("/autoplay", bind(context, handleGetAutoplaySongs));
    api.get("/search", bind(context, handleSearchSongs));
    api.get("/search/history", bind(context, handleGetSearchHistory));
    api.post("/search/history", bind(context, handlePostSearchHistory));
    api.post("/search/history/song", bind(context, handlePostSearchHistorySong));
    api.get("/stream/:id", bind(context, handleStreamSong));
    api.get("/cover/:id", bind(context, handleGetCover));
    api.get("/songs/:id/playlists", bind(context, handleGetSongPlaylists));
    api.put("/songs/:id/metadata", bind(context, handleUpdateSongMetadata));
    api.post("/songs/:id/flag", bind(context, handleFlagSong));
    api.get("/albums", bind(context, handleGetAlbums));
    api.get("/albums/:album", bind(context, handleGetAlbumSongs));
    api.get("/albums/:id/library", bind(context, handleGetAlbumLibraryStatus));
    api.post("/albums/:id/library", bind(context, handleAddAlbumToLibrary));
    api.del("/albums/:id/library", bind(context, handleRemoveAlbumFromLibrary));
    api.get("/library/collections", bind(context, handleGetLibraryCollections));
    api.put("/albums/:id/metadata", bind(context, handleUpdateAlbumMetadata));
    api.post("/albums/:id/flag", bind(context, handleFlagAlbum));
    api.get("/artists/:artist", bind(context, handleGetArtist));
    api.get("/recently-played", bind(context, handleGetRecentlyPlayedAlbums));
}

}  // namespace auralcrate::api
