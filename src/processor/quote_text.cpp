/*
 * Escapes a text in one pass over its bytes, so an inner quote or backslash cannot be mistaken for
 * the closing quote or for an escape.
 */
#include "processor/quote_text.h"

#include <cstdio>

namespace auralcrate::processor {

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    // The byte must be unsigned: as a negative signed char, a UTF-8 byte such as 0xC3 would pass
    // the c < 0x20 test and be escaped instead of copied.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    // Byte 0x1b gives \x1b, four characters and a terminator.
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace auralcrate::processor
