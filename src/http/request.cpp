/*
 * Looks up headers, path parameters, query values and cookies of a request, and decodes
 * percent-escapes and checks UTF-8. Query and cookie lookups scan the raw text on each call and
 * keep no parsed form, so their cost grows with the text's length. Two decoders share hexValue but
 * differ on a bad escape: the query one keeps it as written, while percentDecode rejects the whole
 * text.
 */
#include "http/request.h"

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query values are decoded leniently, like common servers do: an escape that
// is not "%" and two hex digits stays as written instead of failing the key.
std::string decodeQueryPart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Both digits must lie inside the text: "%41" becomes "A" (4 * 16 + 1 = 65), while a
            // trailing "%4" is copied unchanged.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Calls visit(key, value) for every pair of the raw query, decoded.
template <typename Visit>
void forEachQueryPair(std::string_view query, Visit visit) {
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its key or
    // value. For "a=1&&b" the visits are ("a", "1") and ("b", ""), the empty pair being skipped.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string key = decodeQueryPart(pair.substr(0, eq));
        // The npos case needs its own branch: npos + 1 wraps to 0, which would make the whole pair
        // its own value.
        std::string value =
            eq == std::string_view::npos ? std::string() : decodeQueryPart(pair.substr(eq + 1));
        if (!visit(key, value)) return;
    }
}

}  // namespace

std::string Headers::get(std::string_view name) const {
    for (const auto& [key, value] : fields_) {
        if (iequals(key, name)) return value;
    }
    return "";
}

bool Headers::has(std::string_view name) const {
    for (const auto& field : fields_) {
        if (iequals(field.first, name)) return true;
    }
    return false;
}

std::string Request::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::optional<std::string> Request::queryValue(std::string_view key) const {
    std::optional<std::string> found;
    forEachQueryPair(rawQuery, [&](const std::string& k, std::string& v) {
        if (k != key) return true;
        // Moving is fine because value is a local of the loop, which ends when the visitor returns
        // false.
        found = std::move(v);
        return false;
    });
    return found;
}

std::string Request::cookie(std::string_view name) const {
    for (const auto& [field, value] : headers.all()) {
        if (!iequals(field, "Cookie")) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            std::size_t semi = rest.find(';');
            std::string_view pair = trimOws(rest.substr(0, semi));
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            // The split is at the first "=", so "a=b=c" gives "b=c" for "a". Unlike the header's
            // name, the cookie's name is compared with case, and its value is returned undecoded.
            if (trimOws(pair.substr(0, eq)) == name) return std::string(trimOws(pair.substr(eq + 1)));
        }
    }
    return "";
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Two characters must follow the "%": for "%4", 0 + 2 >= 2 ends the decoding before
            // anything past the end is read.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Walks the text one sequence at a time: the lead byte sets the length and the range allowed for
// the second byte, and later bytes must be 0x80 to 0xBF. Empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char c = byte(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        // 0xC0 and 0xC1 are left out, since they could only begin overlong forms of ASCII
        // characters.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // A smaller second byte would be an overlong form: E0 80 80 would spell zero in three
            // bytes. The 0xF0 bound does the same for four, and 0x8F after 0xF4 stops at U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the reads below: a text ending in E2 82 has 0 + 3 > 2 and is refused as
        // cut short.
        if (i + len > n) return false;
        if (byte(i + 1) < lo || byte(i + 1) > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace auralcrate::http
