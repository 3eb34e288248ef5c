/*
 * Decodes a text one UTF-8 code point at a time with utf8proc and builds its quoted form. A
 * decoded code point is escaped by a backslash, copied as it stands or handed to the escape
 * writer, depending on its value and its general category. Bytes that do not decode are written by
 * value one at a time, so the loop moves forward on every pass and ends for any input.
 */
#include "support/quote_text.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace auralcrate::support {
namespace {

bool isPrintable(utf8proc_int32_t cp) {
    if (cp == ' ') return true;
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return false;
        default:
            return true;
    }
}

void appendEscaped(std::string& out, utf8proc_int32_t cp) {
    switch (cp) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\v':
            out += "\\v";
            return;
        default:
            break;
    }
    if (cp < ' ' || cp == 0x7F) {
        out += fmt::format("\\x{:02x}", cp);
    } else if (cp < 0x10000) {
        out += fmt::format("\\u{:04x}", cp);
    } else {
        out += fmt::format("\\U{:08x}", cp);
    }
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        utf8proc_int32_t cp = -1;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &cp);
        if (n <= 0) {
            // A byte that is not UTF-8 is shown by its value.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        auto length = static_cast<std::size_t>(n);
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (isPrintable(cp)) {
            out.append(text.substr(0, length));
        } else {
            appendEscaped(out, cp);
        }
        text.remove_prefix(length);
    }
    out.push_back('"');
    return out;
}

}  // namespace auralcrate::support
