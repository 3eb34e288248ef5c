/*
 * Validates a request path in two stages. An encoded slash is looked for in the raw text, because
 * after decoding it could not be told from a real separator. The other checks run on the decoded
 * text, so "%2e%2e" is refused just like "..".
 */
#include "webui/tree_path.h"

#include "http/request.h"
#include "http/text_util.h"

namespace auralcrate::webui {
namespace {

bool hasEncodedSlash(std::string_view raw) {
    const std::string lower = http::asciiLower(raw);
    return lower.find("%2f") != std::string::npos;
}

bool isUsableSegment(std::string_view segment) {
    return !segment.empty() && segment != "." && segment != "..";
}

}  // namespace

std::optional<std::string> treePath(std::string_view rawPath) {
    while (rawPath.size() > 1 && rawPath.back() == '/') rawPath.remove_suffix(1);
    if (rawPath.empty() || rawPath.front() != '/' || hasEncodedSlash(rawPath)) return std::nullopt;
    std::optional<std::string> decoded = http::percentDecode(rawPath, false);
    if (!decoded) return std::nullopt;
    if (decoded->find('\\') != std::string::npos || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(*decoded).substr(1);
    if (rest.empty()) return std::string();
    // "/a/b" is walked as "a", then "b", and ends when no slash is left. In "/a//b" the second
    // segment is empty, so the path is refused.
    for (std::string_view remaining = rest;;) {
        const std::size_t slash = remaining.find('/');
        if (!isUsableSegment(remaining.substr(0, slash))) return std::nullopt;
        if (slash == std::string_view::npos) break;
        remaining.remove_prefix(slash + 1);
    }
    return std::string(rest);
}

bool isApiPath(std::string_view rawPath) {
    return rawPath.size() >= 4 && http::iequals(rawPath.substr(0, 4), "/api");
}

}  // namespace auralcrate::webui
