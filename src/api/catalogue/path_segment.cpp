/*
 * Decodes one raw path parameter, so that a failed decode reaches callers as text and not as an
 * error.
 */
#include "api/catalogue/path_segment.h"

namespace auralcrate::api {

std::string decodedSegment(const http::Request& request, const std::string& name) {
    const std::string raw = request.param(name);
    return http::percentDecode(raw, false).value_or(raw);
}

}  // namespace auralcrate::api
