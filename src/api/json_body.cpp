/*
 * Lets a request body through two gates, its content type and then a bounded parse, and reads
 * single text fields from the result. Failures come back as nullopt or false, so the caller
 * chooses the reply.
 */
#include "api/json_body.h"

#include <cctype>

namespace auralcrate::api {

bool isJsonContentType(std::string_view contentType) {
    // Without a ';' the whole text is kept. "Application/JSON ; charset=utf-8" ends up as
    // "application/json".
    std::string_view mediaType = contentType.substr(0, contentType.find(';'));
    while (!mediaType.empty() && (mediaType.back() == ' ' || mediaType.back() == '\t'))
        mediaType.remove_suffix(1);
    while (!mediaType.empty() && (mediaType.front() == ' ' || mediaType.front() == '\t'))
        mediaType.remove_prefix(1);
    std::string lower;
    // The cast matters: std::tolower is undefined for negative char values.
    for (char c : mediaType) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // The slash test refuses a bare "+json", which has no main type.
    return lower == "application/json" || (lower.ends_with("+json") && lower.find('/') != std::string::npos);
}

jsonread::Bounds bodyBounds(const http::Request& request) {
    const std::uint64_t limit = request.body.limit();
    return limit == http::RequestBody::kNoLimit ? jsonread::kDefaultBounds : jsonread::boundsFor(limit);
}

std::optional<nlohmann::json> parseJsonBody(const http::Request& request) {
    if (!isJsonContentType(request.header("Content-Type"))) return std::nullopt;
    nlohmann::json body = jsonread::parseBounded(request.body, bodyBounds(request));
    if (body.is_discarded()) return std::nullopt;
    return body;
}

bool readTextField(const nlohmann::json& object, std::string_view key, std::string& out) {
    // Cleared first, so no earlier text survives a field that is absent or of the wrong type.
    out.clear();
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace auralcrate::api
