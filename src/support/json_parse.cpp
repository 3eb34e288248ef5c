#include "support/json_parse.h"

namespace auralcrate::jsonread {
namespace {

// Whether arrays and objects nest deeper than kMaxDepth, counted over the
// brackets outside strings. For every text the parser accepts this is exactly
// the parser's own nesting; a hostile text is refused at its 65th bracket
// instead of being read to its end.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json parseBounded(std::string_view text) {
    if (nestsTooDeep(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace auralcrate::jsonread
