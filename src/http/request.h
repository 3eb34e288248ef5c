// Our own request type: handlers never see Beast.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_body.h"

namespace auralcrate::http {

// Header names compare without regard to letter case.
class Headers {
public:
    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    // The first value of the header, or "" when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// How the router's chain runs for this request. A request with a body runs it
// twice: once to admit it (Admission; the middlewares decide, the handler does
// not run; Admitted once the route is reached) and, once the connection has
// read the body, again to answer it (AfterAdmission). Middlewares that count
// or log a request do so once: the rate limiter in the admission, the request
// log in the run that answers (the admission itself when it refuses).
enum class ChainRun { Once, Admission, Admitted, AfterAdmission };

struct Request {
    std::string method;    // as sent, e.g. "GET"
    std::string target;    // the raw request target
    std::string rawPath;   // the path as sent (still percent-encoded), without the query
    std::string path;      // percent-decoded path, without the query
    std::string rawQuery;  // the text after "?", undecoded
    Headers headers;
    // The body: `body.view()` (or passing `body` where a std::string_view is
    // wanted) gives all its bytes as one contiguous read-only view, up to the
    // limit of the route that answers (at most the server's 50 MiB), valid
    // while the request lives. The connection reads it before the handler
    // runs, and only once the middlewares and the route have admitted the
    // request (Router::admit), so a request they refuse never has its body
    // read and no thread waits for a body. Large bodies are a read-only
    // mapping of a temporary file, so a reader of a 50 MiB upload should take
    // views into it rather than copy it. When the body could not be read
    // (too large, malformed, stalled, no room) the server answers that
    // instead of running the handler.
    RequestBody body;
    std::string peerAddress;      // the connection's peer ("127.0.0.1", "::1", ...)
    std::string clientAddress;    // peer, or the trusted proxy's X-Forwarded-For entry
    bool secureViaProxy = false;  // a trusted proxy said "X-Forwarded-Proto: https"
    ChainRun chainRun = ChainRun::Once;

    // Named path parameters of the matched route: the segment text as sent, in
    // its case and still percent-encoded (routes match on the path as sent, so
    // "%2F" stays inside one segment); a handler decodes where it needs to.
    std::map<std::string, std::string> params;
    // Request-local values ("user" is set by the authentication middleware).
    std::map<std::string, std::any> locals;

    std::string header(std::string_view name) const { return headers.get(name); }
    std::string param(const std::string& name) const;
    // The first decoded value of a query key; nullopt when the key is absent.
    std::optional<std::string> queryValue(std::string_view key) const;
    // Like queryValue but "" when absent.
    std::string query(std::string_view key) const { return queryValue(key).value_or(""); }
    // The value of a cookie, or "" when absent.
    std::string cookie(std::string_view name) const;
};

// Decodes %XX escapes (and "+" as space when plusAsSpace). Invalid escapes give nullopt.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

}  // namespace auralcrate::http
