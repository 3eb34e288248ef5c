/*
 * Reads UTF-8 one code point at a time to trim white space and to lower-case. Both text functions
 * advance through decodeFront, which reports at least one byte even for bad input, so their loops
 * end. trimSpace returns a view into the caller's text, which must outlive it, while
 * toLowerUnicode builds a new string.
 */
#include "processor/unicode_text.h"

#include <utf8proc.h>

namespace auralcrate::processor {
namespace {

// Decodes the code point at the front of text; a negative value marks an
// invalid byte, which then counts as one byte.
utf8proc_int32_t decodeFront(std::string_view text, std::size_t& length) {
    utf8proc_int32_t codePoint = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), &codePoint);
    length = n > 0 ? static_cast<std::size_t>(n) : 1;
    return n > 0 ? codePoint : -1;
}

// The start of the last code point of a non-empty text.
std::size_t lastCodePointStart(std::string_view text) {
    std::size_t start = text.size() - 1;
    // A UTF-8 sequence has at most three continuation bytes (10xxxxxx), so three steps back are
    // enough to reach its lead byte.
    for (std::size_t back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
        --start;
    }
    return start;
}

}  // namespace

bool isUnicodeSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimSpace(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = 0;
        auto codePoint = decodeFront(text, length);
        if (codePoint < 0 || !isUnicodeSpace(static_cast<char32_t>(codePoint))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = lastCodePointStart(text);
        std::size_t length = 0;
        auto codePoint = decodeFront(text.substr(start), length);
        // The code point must reach the end of the text. For a space followed by a stray 0x80,
        // start is the space and length is 1, so trimming stops; otherwise the stray byte would be
        // cut off in the space's place.
        if (codePoint < 0 || start + length != text.size() ||
            !isUnicodeSpace(static_cast<char32_t>(codePoint))) {
            break;
        }
        text.remove_suffix(length);
    }
    return text;
}

std::string toLowerUnicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = 0;
        auto codePoint = decodeFront(text, length);
        if (codePoint < 0) {
            out.push_back(text.front());
        } else {
            utf8proc_uint8_t buffer[4];
            // The lower-case form can differ in length: "ẞ" takes three bytes and "ß" two, so each
            // result is encoded afresh.
            auto n = utf8proc_encode_char(utf8proc_tolower(codePoint), buffer);
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace auralcrate::processor
