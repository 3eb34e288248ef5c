// Reading JSON request bodies without exceptions: a body that is not JSON, is
// sent under another content type, or holds more than its route's limit lets
// the reader build (bodyBounds), is reported as absent so the route can answer
// it with its own 400 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/request.h"
#include "support/json_parse.h"

namespace auralcrate::api {

// What the JSON reader may build of this request's body: bounded by the limit
// of the route that answers it (the reader's default without a route).
jsonread::Bounds bodyBounds(const http::Request& request);

// "application/json" or any "+json" type, parameters aside: the content types
// of the JSON bodies every route reads (also those read without a tree).
bool isJsonContentType(std::string_view contentType);

// The parsed body when the request's content type is JSON ("application/json",
// or any "+json" type) and the body parses within bodyBounds; nullopt otherwise.
std::optional<nlohmann::json> parseJsonBody(const http::Request& request);

// Reads an optional text field of a JSON object into `out`: an absent key or
// null leaves "" and counts as read; any other type is a malformed body.
bool readTextField(const nlohmann::json& object, std::string_view key, std::string& out);

}  // namespace auralcrate::api
