/*
 * Builds the replies that handlers return and writes their JSON. The static makers each fill a
 * fresh Response, setting the content type through setHeader so that a header name occurs once.
 * Both JSON types end in dumpAny, which dumps the value and then escapes the characters that
 * matter to HTML.
 */
#include "http/response.h"

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";
constexpr const char* kApplicationJson = "application/json";

// "<", ">" and "&" can only occur inside string literals of dumped JSON (never
// in its syntax or in an escape), so replacing them in the text is safe.
std::string escapeHtmlSensitive(const std::string& dumped) {
    std::string out;
    out.reserve(dumped.size());
    for (char c : dumped) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

template <typename Json>
std::string dumpAny(const Json& value) {
    try {
        // The indent of -1 gives compact output, and false leaves non-ASCII text unescaped. The
        // replace handler matters because the default one throws on invalid UTF-8.
        return escapeHtmlSensitive(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception&) {
        // Only allocation can fail here; answer a well-formed reply anyway.
        return R"({"error":"failed to encode reply"})";
    }
}

}  // namespace

void Response::setHeader(std::string name, std::string value) {
    for (auto& field : headers) {
        if (iequals(field.first, name)) {
            // The field keeps its place in the list, and the name keeps the spelling it was first
            // given.
            field.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The first match wins. A missing header and one with an empty value both give "".
        if (iequals(key, name)) return value;
    }
    return "";
}

Response Response::text(int status, std::string body) {
    Response response;
    response.status = status;
    // A failure of the server names its cause in the request log.
    if (status >= 500) response.error = body;
    // Moved only after error has taken its copy above.
    response.body = std::move(body);
    response.setHeader("Content-Type", kTextPlain);
    return response;
}

Response Response::eventStream(std::shared_ptr<EventSource> source) {
    Response response;
    response.status = 200;
    response.setHeader("Content-Type", "text/event-stream");
    response.setHeader("Cache-Control", "no-cache");
    response.setHeader("Connection", "keep-alive");
    response.setHeader("X-Accel-Buffering", "no");
    response.stream = std::move(source);
    return response;
}

Response Response::json(int status, const nlohmann::json& value) {
    Response response;
    response.status = status;
    response.body = dumpJson(value);
    response.setHeader("Content-Type", kApplicationJson);
    return response;
}

// Separate from the overload above because ordered_json keeps keys in insertion order, while json
// sorts them; converting one to the other would lose that order.
Response Response::json(int status, const nlohmann::ordered_json& value) {
    Response response;
    response.status = status;
    response.body = dumpJson(value);
    response.setHeader("Content-Type", kApplicationJson);
    return response;
}

Response Response::jsonError(int status, const std::string& message) {
    Response response = json(status, nlohmann::json{{"error", message}});
    // The body carries the message escaped, while error keeps it as given. Below 500 error stays
    // empty.
    if (status >= 500) response.error = message;
    return response;
}

std::string dumpJson(const nlohmann::json& value) {
    return dumpAny(value);
}
std::string dumpJson(const nlohmann::ordered_json& value) {
    return dumpAny(value);
}

}  // namespace auralcrate::http
