#include "api/catalogue/catalogue_routes.h"

#include "api/catalogue/song_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

// Within the area the rows keep the route table's order: the first match answers.
void registerCatalogueRoutes(http::Group& api, AppContext& context) {
    api.get("/songs", bind(context, handleGetSongs));
    api.get("/songs/count", bind(context, handleGetSongCount));
    api.get("/autoplay", bind(context, handleGetAutoplaySongs));
    api.get("/stream/:id", bind(context, handleStreamSong));
    api.get("/cover/:id", bind(context, handleGetCover));
    api.get("/songs/:id/playlists", bind(context, handleGetSongPlaylists));
}

}  // namespace auralcrate::api
