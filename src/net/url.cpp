/*
 * Escapes text byte by byte for queries, form bodies and path segments, and recognises web
 * addresses. The two escapers share the set of unreserved characters and the %XX writer but treat
 * spaces and dots differently; formEncode builds on queryEscape.
 */
#include "net/url.h"

#include <algorithm>
#include <cctype>

namespace auralcrate::net {
namespace {

// Takes an unsigned char because isalnum is undefined for negative values, which a plain char may
// hold for bytes above 0x7F.
bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    // The high half comes first: "/" is 0x2F and becomes "%2F".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is lowered, so the prefix must be given in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string queryEscape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            appendPercent(out, c);
        }
    }
    return out;
}

std::string pathSegmentEscape(std::string_view segment) {
    // A segment "." or ".." would be resolved as a path step: ".." becomes "%2E%2E", while "a.b"
    // stays as it is.
    bool onlyDots = !segment.empty() && segment.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    out.reserve(segment.size());
    for (unsigned char c : segment) {
        if (isUnreserved(c) && !onlyDots) {
            out.push_back(static_cast<char>(c));
        } else {
            appendPercent(out, c);
        }
    }
    return out;
}

std::string formEncode(std::vector<std::pair<std::string, std::string>> values) {
    // The stable sort keeps values with equal keys in the caller's order.
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [key, value] : values) {
        if (!out.empty()) out.push_back('&');
        out += queryEscape(key);
        out.push_back('=');
        out += queryEscape(value);
    }
    return out;
}

bool isHttpAddress(std::string_view address) {
    return startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://");
}

}  // namespace auralcrate::net
