/*
 * Answers with the built-in version constant alone; nothing in the request is read.
 */
#include "api/info/info_handlers.h"

#include "support/version.h"

namespace auralcrate::api {

http::Response handleGetInfo(http::Request&) {
    return http::Response::json(200, nlohmann::json{{"version", support::kServerVersion}});
}

}  // namespace auralcrate::api
