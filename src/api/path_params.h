// Path parameters arrive percent-encoded (routes match on the path as sent);
// ids are compared decoded. A parameter that does not decode is taken as
// sent, so it matches no row.
#pragma once

#include <string>

#include "http/request.h"

namespace auralcrate::api {

inline std::string decodedParam(const http::Request& request, const std::string& name) {
    const std::string raw = request.param(name);
    return http::percentDecode(raw, false).value_or(raw);
}

}  // namespace auralcrate::api
