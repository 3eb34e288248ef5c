// The protocol rules of the server that need no HTTP engine: where a request
// head ends, how the target becomes a path, who the client is, and how a
// response head is written. Kept apart from the Beast code so they compile
// fast and are tested directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace auralcrate::http::wire {

enum class HeadState {
    Complete,  // the request line and headers end within the limit
    NeedMore,  // no end yet and still within the limit
    TooLarge,  // the limit is reached without the blank line that ends the head
};

// Looks for the end of the request head (the blank line) in the buffered bytes;
// the head, its final blank line included, must fit in limit bytes.
HeadState scanRequestHead(std::string_view buffered, std::size_t limit);

// The number of CR and LF bytes before a request line (tolerated between requests).
std::size_t leadingLineBreaks(std::string_view buffered);

// True when a header line of the request head (up to its blank line) begins
// with a space or a tab: an obsolete line folding, which is refused.
bool hasFoldedHeaderLine(std::string_view head);

// How the request says its body is framed by "Transfer-Encoding".
enum class TransferCoding {
    None,     // no such header
    Chunked,  // exactly the one coding "chunked"
    Invalid,  // any other coding, or "chunked" twice: the length cannot be known
};
TransferCoding transferCoding(const Headers& headers);

// Fills rawPath, path and rawQuery from the request target. False when the
// target is not a path, or its path has a broken escape, a NUL byte or text
// that is not UTF-8 once decoded.
bool applyTarget(std::string_view target, Request& request);

// The client address: the peer itself, or for a trusted proxy the right-most
// comma-separated entry of the last "X-Forwarded-For" field, trimmed ("" when
// the proxy sent no such field). The right-most entry is the address the proxy
// itself saw; entries to its left are whatever the client claimed.
std::string clientAddress(const std::string& peer, const Headers& headers,
                          const std::vector<std::string>& trustedProxies);

// True when a trusted proxy says the client reached it over HTTPS.
bool secureViaProxy(const std::string& peer, const Headers& headers,
                    const std::vector<std::string>& trustedProxies);

struct Framing {
    enum class Body { Length, Chunked, UntilClose, None };
    Body body = Body::Length;
    std::uint64_t length = 0;
    bool close = false;            // the connection ends after this response
    bool keepAliveHeader = false;  // an HTTP/1.0 client asked to keep the connection
};

// Statuses that never carry a body (1xx, 204, 304).
bool statusHasNoBody(int status);

// The status line and headers of a response, ending with the blank line. The
// server owns the framing headers; the response's own Content-Length and
// Transfer-Encoding are ignored, and CR, LF and NUL are dropped from names and values.
std::string formatResponseHead(const Response& response, std::string_view reason, const Framing& framing,
                               std::string_view date);

}  // namespace auralcrate::http::wire
