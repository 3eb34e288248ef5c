#include "api/playback/playback_routes.h"

#include "api/body_limits.h"
#include "api/playback/playback_handlers.h"
#include "api/route_binding.h"

namespace auralcrate::api {

// Within the area the rows keep the route table's order: the first match answers.
void registerPlaybackRoutes(http::Group& api, AppContext& context) {
    api.get("/playback/session", kNoBody, bind(context, handleGetPlaybackSession));
    api.post("/playback/commands", kPlaybackCommandBody, bind(context, handlePostPlaybackCommand));
    api.get("/playback/stream", kNoBody, bind(context, handleGetPlaybackStream));
}

}  // namespace auralcrate::api
