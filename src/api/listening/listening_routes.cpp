/*
 * Ties the listening area's methods and paths to their handlers, giving each row a body limit and
 * the shared context.
 */
#include "api/listening/listening_routes.h"

#include "api/body_limits.h"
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
    // GET rows accept no body, while PUT and POST rows take the small JSON limit; a new row needs
    // the limit that fits its method.
    api.get("/user/preferences", kNoBody, bind(context, handleGetUserPreferences));
    api.put("/user/preferences", kSmallJsonBody, bind(context, handleUpdateUserPreferences));
    api.get("/user/listening-modes", kNoBody, bind(context, handleGetListeningModes));
    api.get("/recommend", kNoBody, bind(context, handleRecommend));
    api.get("/recommend/hints", kNoBody, bind(context, handleGetRecommendationHints));
    // The id segment reaches the handler percent-encoded and has to be decoded before it is
    // compared with stored ids.
    api.put("/recommend/hints/song/:id", kSmallJsonBody, bind(context, handleUpdateSongHint));
    api.put("/recommend/hints/artist/:id", kSmallJsonBody, bind(context, handleUpdateArtistHint));
    api.get("/home", kNoBody, bind(context, handleHomeSections));
    api.get("/insights/overview", kNoBody, bind(context, handleGetInsightsOverview));
    api.post("/listen", kSmallJsonBody, bind(context, handleRecordListen));
}

}  // namespace auralcrate::api
