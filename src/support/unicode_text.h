// Unicode-aware text helpers for names that arrive free-form (tags, services,
// administrators): white space by the Unicode White_Space property and simple
// per-code-point lower-casing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace auralcrate::text {

// True for the code points of the Unicode White_Space property.
bool isWhiteSpace(char32_t c);

// The text without leading and trailing White_Space code points.
std::string trimSpace(std::string_view s);

// Simple lower-case mapping, code point by code point (no folding: "ß" stays).
// Invalid UTF-8 bytes become U+FFFD.
std::string toLower(std::string_view s);

// The pieces between runs of White_Space code points; no empty pieces.
std::vector<std::string> splitFields(std::string_view s);

// Every occurrence of `from` replaced by `to`, left to right, without overlap.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace auralcrate::text
