#include "api/listening/listening_routes.h"

#include "api/listening/hint_handlers.h"
#include "api/listening/home_handlers.h"
#include "api/listening/insights_handlers.h"
#include "api/listening/listen_handlers.h"
#include "api/listening/recommend_handlers.h"
#include "api/listening/user_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

// Within the area the rows keep the route table's order: the first match answers.
void registerListeningRoutes(http::Group& api, AppContext& context) {
    api.get("/user/preferences", bind(context, handleGetUserPreferences));
    api.put("/user/preferences", bind(context, handleUpdateUserPreferences));
    api.get("/user/listening-modes", bind(context, handleGetListeningModes));
    api.get("/recommend", bind(context, handleRecommend));
    api.get("/recommend/hints", bind(context, handleGetRecommendationHints));
    api.put("/recommend/hints/song/:id", bind(context, handleUpdateSongHint));
    api.put("/recommend/hints/artist/:id", bind(context, handleUpdateArtistHint));
    api.get("/home", bind(context, handleHomeSections));
    api.get("/insights/overview", bind(context, handleGetInsightsOverview));
    api.post("/listen", bind(context, handleRecordListen));
}

}  // namespace auralcrate::api
