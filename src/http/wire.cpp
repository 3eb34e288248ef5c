/*
 * Turns raw HTTP/1.1 head bytes into decisions about a request and writes the head of a response.
 * The functions keep no state between calls: each works from the buffer, headers or response
 * handed to it, so the caller sets the order and keeps the bytes. On the way in, the end of the
 * head is found, folded lines and the body's coding are judged, and the target is split into path
 * and query. On the way out, the framing given by the caller, not the response's own headers, says
 * how the body ends.
 */
#include "http/wire.h"

#include <algorithm>

#include "http/text_util.h"

namespace auralcrate::http::wire {
namespace {

// Entries are compared as whole strings, so a network range in the list matches no address.
bool isTrusted(const std::string& peer, const std::vector<std::string>& trustedProxies) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), peer) != trustedProxies.end();
}

// The value of the last field of that name, or nullptr.
const std::string* lastField(const Headers& headers, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [key, value] : headers.all()) {
        if (iequals(key, name)) found = &value;
    }
    return found;
}

// Dropping CR, LF and NUL keeps a value on its own line: "a\r\nX: b" comes out as "aX: b", not as
// a second header.
void appendClean(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    }
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
    appendClean(out, name);
    out += ": ";
    appendClean(out, value);
    out += "\r\n";
}

}  // namespace

// The blank line must lie wholly within the first limit bytes. With a limit of 100, a head whose
// ending finishes at byte 101 is TooLarge, even if all of it is buffered.
HeadState scanRequestHead(std::string_view buffered, std::size_t limit) {
    std::string_view window = buffered.substr(0, std::min(buffered.size(), limit));
    // A bare LF ending is found too, so that the parser can refuse it as malformed
    // instead of the server waiting for a CRLF that never comes.
    if (window.find("\r\n\r\n") != std::string_view::npos || window.find("\n\n") != std::string_view::npos) {
        return HeadState::Complete;
    }
    return buffered.size() >= limit ? HeadState::TooLarge : HeadState::NeedMore;
}

// Counts CR and LF in any mix, so "\r\n\nGET" gives 3. Such bytes have to go before
// scanRequestHead looks, which would take a leading "\r\n\r\n" for a complete head.
std::size_t leadingLineBreaks(std::string_view buffered) {
    std::size_t n = 0;
    while (n < buffered.size() && (buffered[n] == '\r' || buffered[n] == '\n')) ++n;
    return n;
}

bool hasFoldedHeaderLine(std::string_view head) {
    // The search starts after the first line, and stops at the blank line so that body bytes are
    // never judged.
    std::size_t lineStart = head.find('\n');
    while (lineStart != std::string_view::npos && lineStart + 1 < head.size()) {
        char first = head[lineStart + 1];
        if (first == '\r' || first == '\n') return false;  // the blank line ends the head
        if (first == ' ' || first == '\t') return true;
        lineStart = head.find('\n', lineStart + 1);
    }
    return false;
}

// Codings are counted over all fields of that name together, so two fields saying "chunked" are as
// Invalid as "gzip, chunked". A field with an empty value is Invalid too, not None.
TransferCoding transferCoding(const Headers& headers) {
    bool present = false;
    int chunked = 0;
    int others = 0;
    for (const auto& [name, value] : headers.all()) {
        if (!iequals(name, "Transfer-Encoding")) continue;
        present = true;
        std::string_view rest = value;
        for (;;) {
            std::size_t comma = rest.find(',');
            std::string_view coding = trimOws(rest.substr(0, comma));
            if (iequals(coding, "chunked")) {
                ++chunked;
            } else if (!coding.empty()) {
                ++others;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!present) return TransferCoding::None;
    // Only "chunked" tells where a request body ends; any other coding, also
    // one before "chunked", is not one this server can undo.
    return chunked == 1 && others == 0 ? TransferCoding::Chunked : TransferCoding::Invalid;
}

bool applyTarget(std::string_view target, Request& request) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && iequals(target.substr(0, scheme.size()), scheme)) {
            std::size_t slash = target.find_first_of("/?", scheme.size());
            if (slash == std::string_view::npos) return applyTarget("/", request);
            if (target[slash] == '?') return applyTarget("/" + std::string(target.substr(slash)), request);
            target.remove_prefix(slash);
            break;
        }
    }
    if (target.empty() || target.front() != '/') return false;
    std::size_t question = target.find('?');
    std::string_view rawPath = target.substr(0, question);
    auto decoded = percentDecode(rawPath, false);
    // Checked after decoding, since "%00" becomes a NUL only there.
    if (!decoded || decoded->find('\0') != std::string::npos || !isValidUtf8(*decoded)) return false;
    // The request is written only once every check has passed, so a refused target leaves it
    // unchanged. "/a%20b?x=%31" gives path "/a b" and rawQuery "x=%31", still encoded.
    request.rawPath = std::string(rawPath);
    request.path = std::move(*decoded);
    request.rawQuery =
        question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    return true;
}

std::string clientAddress(const std::string& peer, const Headers& headers,
                          const std::vector<std::string>& trustedProxies) {
    if (!isTrusted(peer, trustedProxies)) return peer;
    const std::string* forwarded = lastField(headers, "X-Forwarded-For");
    // An empty string means the address is unknown; the proxy's own is not put in its place.
    if (forwarded == nullptr) return "";
    std::string_view value = *forwarded;
    // The last entry is the one the nearest proxy appended: "a, b" gives "b".
    std::size_t comma = value.rfind(',');
    if (comma != std::string_view::npos) value.remove_prefix(comma + 1);
    return std::string(trimOws(value));
}

bool secureViaProxy(const std::string& peer, const Headers& headers,
                    const std::vector<std::string>& trustedProxies) {
    if (!isTrusted(peer, trustedProxies)) return false;
    std::string value = headers.get("X-Forwarded-Proto");
    std::string_view proto = value;
    return iequals(trimOws(proto.substr(0, proto.find(','))), "https");
}

// formatResponseHead does not ask this, so whoever picks the framing must.
bool statusHasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::string formatResponseHead(const Response& response, std::string_view reason, const Framing& framing,
                               std::string_view date) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
    appendClean(out, reason);
    out += "\r\n";
    bool hasConnection = false;
    bool hasDate = false;
    for (const auto& [name, value] : response.headers) {
        // Framing alone states the body's length; a copy from the response could contradict it.
        if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) continue;
        hasConnection = hasConnection || iequals(name, "Connection");
        hasDate = hasDate || iequals(name, "Date");
        appendHeader(out, name, value);
    }
    if (!hasDate) appendHeader(out, "Date", date);
    switch (framing.body) {
        case Framing::Body::Length:
            appendHeader(out, "Content-Length", std::to_string(framing.length));
            break;
        case Framing::Body::Chunked:
            appendHeader(out, "Transfer-Encoding", "chunked");
            break;
        case Framing::Body::UntilClose:
        case Framing::Body::None:
            break;
    }
    // A Connection header set by the response stands alone; otherwise close goes before
    // keep-alive.
    if (!hasConnection) {
        if (framing.close) {
            appendHeader(out, "Connection", "close");
        } else if (framing.keepAliveHeader) {
            appendHeader(out, "Connection", "keep-alive");
        }
    }
    out += "\r\n";
    return out;
}

}  // namespace auralcrate::http::wire
