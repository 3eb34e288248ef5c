/*
 * Answers with app::kServerVersion as JSON, whatever the request holds.
 */
#include "api/info_handlers.h"

#include "app/version.h"

namespace auralcrate::api {

http::Response handleGetInfo(http::Request&) {
    return http::Response::json(200, nlohmann::json{{"version", app::kServerVersion}});
}

}  // namespace auralcrate::api
