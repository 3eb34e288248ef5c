/*
 * Trims, lower-cases and quotes text held as UTF-8. Trimming and quoting share one decoder that
 * reports a length of 0 for bytes that do not decode, and both must test that length before they
 * use the code point. Trimming stops at such a byte, while quoting writes it out by value and goes
 * on.
 */
#include "support/text.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <cctype>

namespace auralcrate {
namespace {

bool isSpaceCodePoint(utf8proc_int32_t cp) {
    // Tab to carriage return and U+0085 are control characters (category CC), so the separator
    // categories tested below would miss them.
    if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    auto category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// Reads the code point at the start of the text; its length is 0 when the bytes are not UTF-8.
utf8proc_int32_t firstCodePoint(std::string_view text, std::size_t& length) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), &cp);
    length = n > 0 ? static_cast<std::size_t>(n) : 0;
    return cp;
}

// The code point that ends the text; its length is 0 when the bytes are not UTF-8.
utf8proc_int32_t lastCodePoint(std::string_view text, std::size_t& length) {
    std::size_t start = text.size();
    // A UTF-8 sequence has at most four bytes, so the walk back ends after four steps or at the
    // first byte that is not a continuation byte (10xxxxxx).
    for (int i = 0; i < 4 && start > 0; ++i) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    auto cp = firstCodePoint(text.substr(start), length);
    // The sequence must reach exactly to the end of the text. For "a" followed by a stray 0x80 the
    // walk stops at "a", which decodes with length 1 while two bytes remain, so the end counts as
    // not UTF-8.
    if (length != text.size() - start) length = 0;
    return cp;
}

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

// Only narrows the view, so the result points into the caller's buffer and is valid no longer than
// that. A text of nothing but white space is used up by the first loop and comes back empty.
std::string_view trimSpace(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty()) {
        auto cp = firstCodePoint(text, length);
        if (length == 0 || !isSpaceCodePoint(cp)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        auto cp = lastCodePoint(text, length);
        if (length == 0 || !isSpaceCodePoint(cp)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    // std::tolower is defined only for EOF and values that fit an unsigned char, so a plain char
    // that may be negative has to be cast first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        std::size_t length = 0;
        auto cp = firstCodePoint(text, length);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
            // Skipping a single byte lets decoding pick up again at the next one: 0xFF followed by
            // "a" gives \xff and then a.
            text.remove_prefix(1);
            continue;
        }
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

}  // namespace auralcrate
