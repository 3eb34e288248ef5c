// Path parameters of the catalogue pages. Routes match the path as sent, so a
// parameter is one raw segment ("AC%2FDC" names "AC/DC"); the page decodes it.
#pragma once

#include <string>

#include "http/request.h"

namespace auralcrate::api {

// The parameter percent-decoded as a path segment ("+" stays "+"); the raw
// text when its escapes are broken.
std::string decodedSegment(const http::Request& request, const std::string& name);

}  // namespace auralcrate::api
