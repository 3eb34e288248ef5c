// Reading JSON request bodies without exceptions: a body that is not JSON, or
// is sent under another content type, is reported as absent so the route can
// answer it with its own 400 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/request.h"

namespace auralcrate::api {

// The parsed body when the request's content type is JSON ("application/json",
// or any "+json" type) and the body parses; nullopt otherwise.
std::optional<nlohmann::json> parseJsonBody(const http::Request& request);

// Reads an optional text field of a JSON object into `out`: an absent key or
// null leaves "" and counts as read; any other type is a malformed body.
bool readTextField(const nlohmann::json& object, std::string_view key, std::string& out);

}  // namespace auralcrate::api
