/*
 * Walks UTF-8 text by code point to trim, split and lower-case it, and replaces substrings by
 * plain byte search. The walking functions share one decoder that takes at least one byte per
 * call, so they end on malformed input too. Trimming and splitting cut pieces out of the original
 * bytes and keep invalid ones, while lower-casing encodes every code point anew.
 */
#include "support/unicode_text.h"

#include <utf8proc.h>

namespace auralcrate::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded code point and the number of bytes it took; invalid sequences
// take one byte and decode as U+FFFD.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

Decoded decodeAt(std::string_view s, std::size_t i) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A length of 1 instead of 0 or a negative error code keeps every caller's index moving. The
    // index must be below the size, or the length would step past the end.
    if (n <= 0) return {kReplacement, 1};
    return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

void append(std::string& out, char32_t c) {
    // Four bytes hold the longest UTF-8 sequence.
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

bool isWhiteSpace(char32_t c) {
    // utf8proc has no White_Space predicate; the property is this fixed set.
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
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

std::string trimSpace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto d = decodeAt(s, begin);
        if (!isWhiteSpace(d.codePoint)) break;
        begin += d.length;
    }
    std::size_t end = begin;
    // Scans forward because code points are easy to find only from their start; end is moved past
    // each one that is not white space. For "  a b " begin is 2 and end stops at 5, which gives "a
    // b". For all white space both equal the size and the result is empty.
    for (std::size_t i = begin; i < s.size();) {
        auto d = decodeAt(s, i);
        i += d.length;
        if (!isWhiteSpace(d.codePoint)) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        i += d.length;
        if (d.codePoint < 0x80) {
            char c = static_cast<char>(d.codePoint);
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        } else {
            // An invalid byte arrives here as U+FFFD and takes three bytes (EF BF BD), so the
            // result can outgrow the reserved size.
            append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.codePoint))));
        }
    }
    return out;
}

std::vector<std::string> splitFields(std::string_view s) {
    std::vector<std::string> fields;
    // npos means that no field is open. In "a  b" the first space closes "a", the second finds
    // nothing open and adds no empty piece, and "b" is closed after the loop.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        if (isWhiteSpace(d.codePoint)) {
            if (start != std::string_view::npos) fields.emplace_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += d.length;
    }
    if (start != std::string_view::npos) fields.emplace_back(s.substr(start));
    return fields;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position without moving pos, so the loop below would
    // never end.
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

}  // namespace auralcrate::text
