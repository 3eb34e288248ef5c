// Escaping of outbound request addresses.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace auralcrate::net {

// Form escaping of one query value: letters, digits and "-_.~" stay, a space
// becomes "+", every other byte becomes %XX ("+" is %2B).
std::string queryEscape(std::string_view value);

// Escaping of one path segment: letters, digits and "-_.~" stay, every other
// byte becomes %XX ("/" and "?" included), and a segment made only of dots has
// them escaped too, so the text cannot leave the segment it is put in.
std::string pathSegmentEscape(std::string_view segment);

// "key=value" pairs, form-escaped, sorted by key and joined by "&".
std::string formEncode(std::vector<std::pair<std::string, std::string>> values);

// Whether the address begins with "http://" or "https://" (scheme in any letter case).
bool isHttpAddress(std::string_view address);

}  // namespace auralcrate::net
