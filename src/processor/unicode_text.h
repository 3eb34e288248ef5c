// Unicode-aware text helpers for names read from tags and outside services.
#pragma once

#include <string>
#include <string_view>

namespace auralcrate::processor {

// True for the code points of the Unicode White_Space property.
bool isUnicodeSpace(char32_t codePoint);

// The text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view text);

// The text lower-cased code point by code point (so "ÄÖÜ" gives "äöü" and "ẞ"
// gives "ß", unlike case folding); bytes that are not valid UTF-8 are kept.
std::string toLowerUnicode(std::string_view text);

}  // namespace auralcrate::processor
