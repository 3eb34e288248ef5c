/*
 * Drives one blocking loopback socket as an HTTP/1.1 client. A request is built as text with the
 * stored cookies, sent, and answered through readResponse(), which parses the head and then the
 * body out of buffer_. fill() is the single place that receives, and bytes beyond the current
 * answer stay in buffer_ for the next read, which is what makes pipelined answers work. Closing
 * drops the buffered bytes together with the socket, so nothing carries over to a new connection.
 */
#include "testsupport/http_client.h"
#include "testsupport/scratch_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace auralcrate::testsupport {
namespace {

// How long a read waits before the client gives up on the server.
constexpr int kReadTimeoutSeconds = 10;

// Folds ASCII letters only, so header comparison doesn't depend on the locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Interim 1xx answers, 204 and 304 end at the blank line after their headers; reading a body for
// them would wait for bytes that never come.
bool hasBody(int status) {
    return !(status < 200 || status == 204 || status == 304);
}

// True when a Set-Cookie attribute list asks to delete the cookie.
bool cookieExpired(std::string_view attributes) {
    // Takes one attribute per round: "Path=/; Max-Age=0" gives "Path=/", which is ignored, then
    // "Max-Age=0", which returns true. Without a further ";" the rest becomes empty and the loop
    // ends.
    while (!attributes.empty()) {
        std::size_t semi = attributes.find(';');
        std::string_view attr = trim(attributes.substr(0, semi));
        attributes = semi == std::string_view::npos ? std::string_view() : attributes.substr(semi + 1);
        std::size_t eq = attr.find('=');
        std::string_view name = attr.substr(0, eq);
        std::string value(eq == std::string_view::npos ? std::string_view() : attr.substr(eq + 1));
        if (sameName(name, "Max-Age")) {
            // A value that isn't a number converts to 0 and so also counts as expired.
            if (std::atoll(value.c_str()) <= 0) return true;
        } else if (sameName(name, "Expires")) {
            // The pattern stops after the seconds, so a trailing " GMT" is left unread; timegm
            // then takes the fields as UTC whatever the local time zone. A date that doesn't parse
            // is ignored.
            std::tm tm{};
            if (strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S", &tm) != nullptr &&
                timegm(&tm) <= std::time(nullptr)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return "";
}

// Tells a header with an empty value from a missing one, which header() can't.
bool HttpResponse::hasHeader(std::string_view name) const {
    for (const auto& field : headers) {
        if (sameName(field.first, name)) return true;
    }
    return false;
}

// Keeps the order of arrival; storeCookies() needs every value because one answer may carry
// several Set-Cookie lines.
std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) values.push_back(value);
    }
    return values;
}

nlohmann::json HttpResponse::json() const {
    // The last argument turns exceptions off, so text that isn't JSON doesn't throw.
    return nlohmann::json::parse(body, nullptr, false);
}

std::string nextForwardedFor() {
    static std::atomic<std::uint32_t> counter{1};
    std::uint32_t n = counter.fetch_add(1);
    return "10." + std::to_string((n >> 16) & 0xff) + "." + std::to_string((n >> 8) & 0xff) + "." +
           std::to_string(n & 0xff);
}

HttpClient::HttpClient(std::uint16_t port, std::string forwardedFor)
    : port_(port), forwardedFor_(std::move(forwardedFor)) {}

HttpClient::~HttpClient() {
    close();
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : port_(other.port_),
      forwardedFor_(std::move(other.forwardedFor_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      cookies_(std::move(other.cookies_)) {}

bool HttpClient::connect() {
    close();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // With this limit a silent server makes recv fail with EAGAIN, which fill() reports as false.
    timeval timeout{kReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Small writes go out at once instead of being held back to be joined, which matters for
    // sendInPieces().
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    buffer_.clear();
    return true;
}

// The option belongs to the current socket, so one is opened first if needed, and a later
// connect() starts again without it.
void HttpClient::keepReceiveBufferSmall() {
    if (fd_ < 0) connect();
    int bytes = 16 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Setting fd_ to -1 lets this run again, as the destructor does, without closing a descriptor
// number that may by then belong to something else.
void HttpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    pendingEvents_.clear();
}

void HttpClient::reset() {
    if (fd_ >= 0) {
        // Lingering switched on with a zero time makes the close below drop unsent data and send
        // RST.
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close();
}

bool HttpClient::sendRaw(std::string_view bytes) {
    if (fd_ < 0 && !connect()) return false;
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE could end the test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Ten bytes with a piece size of 4 go out as 4, 4 and 2. pieceSize must be above 0, or the loop
// makes no progress.
bool HttpClient::sendInPieces(std::string_view bytes, std::size_t pieceSize) {
    while (!bytes.empty()) {
        std::size_t n = std::min(pieceSize, bytes.size());
        if (!sendRaw(bytes.substr(0, n))) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

void HttpClient::shutdownSend() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool HttpClient::fill() {
    if (fd_ < 0) return false;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

// Searches the whole buffer after each fill, so a CR and LF that arrive in separate reads are
// still found together. On failure the unfinished line stays in buffer_.
std::optional<std::string> HttpClient::readLine() {
    for (;;) {
        std::size_t end = buffer_.find("\r\n");
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        if (!fill()) return std::nullopt;
    }
}

// Appends to out rather than replacing it, which decodeChunked() relies on to join chunks. If the
// connection ends early, nothing is taken from buffer_.
bool HttpClient::readExactly(std::size_t n, std::string& out) {
    while (buffer_.size() < n) {
        if (!fill()) return false;
    }
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
}

std::optional<HttpResponse> HttpClient::readHead() {
    auto statusLine = readLine();
    // Twelve characters are the shortest usable line, as in "HTTP/1.1 200". In "HTTP/1.1 404 Not
    // Found" the status is at 9 to 11 and the reason starts at 13.
    if (!statusLine || statusLine->rfind("HTTP/1.", 0) != 0 || statusLine->size() < 12) return std::nullopt;
    HttpResponse response;
    response.status = std::atoi(statusLine->substr(9, 3).c_str());
    response.reason = statusLine->size() > 13 ? statusLine->substr(13) : "";
    for (;;) {
        auto line = readLine();
        if (!line) return std::nullopt;
        if (line->empty()) break;
        std::size_t colon = line->find(':');
        if (colon == std::string::npos) return std::nullopt;
        response.headers.emplace_back(line->substr(0, colon),
                                      std::string(trim(std::string_view(*line).substr(colon + 1))));
    }
    response.chunked = sameName(response.header("Transfer-Encoding"), "chunked");
    return response;
}

// Chunk borders don't matter: "data: a\n" followed by "\n" makes one event, and a chunk holding
// two events serves two calls. Text without its closing blank line is not returned when the stream
// ends.
std::optional<std::string> HttpClient::readEvent() {
    for (;;) {
        const auto end = pendingEvents_.find("\n\n");
        if (end != std::string::npos) {
            std::string event = pendingEvents_.substr(0, end + 2);
            pendingEvents_.erase(0, end + 2);
            return event;
        }
        auto chunk = readChunk();
        if (!chunk) return std::nullopt;
        pendingEvents_ += *chunk;
    }
}

std::optional<std::string> HttpClient::readChunk() {
    auto sizeLine = readLine();
    if (!sizeLine) return std::nullopt;
    // The size is hexadecimal, so "1a" means 26 bytes; parsing stops at a ";" and thereby skips
    // chunk extensions.
    std::size_t size = std::strtoul(sizeLine->c_str(), nullptr, 16);
    if (size == 0) {
        // Trailers, then the blank line that ends the body.
        for (;;) {
            auto trailer = readLine();
            if (!trailer || trailer->empty()) return std::nullopt;
        }
    }
    std::string data;
    std::string crlf;
    if (!readExactly(size, data) || !readExactly(2, crlf) || crlf != "\r\n") return std::nullopt;
    return data;
}

// Unlike readChunk(), which gives nullopt in both cases, this tells a finished body from a broken
// one. Chunks "abc" and "de" followed by size 0 return "abcde"; trailers are read and dropped so
// that the next answer starts cleanly in buffer_.
std::optional<std::string> HttpClient::decodeChunked() {
    std::string body;
    for (;;) {
        auto sizeLine = readLine();
        if (!sizeLine) return std::nullopt;
        std::size_t size = std::strtoul(sizeLine->c_str(), nullptr, 16);
        if (size == 0) {
            for (;;) {
                auto trailer = readLine();
                if (!trailer) return std::nullopt;
                if (trailer->empty()) return body;
            }
        }
        std::string crlf;
        if (!readExactly(size, body) || !readExactly(2, crlf) || crlf != "\r\n") return std::nullopt;
    }
}

std::optional<HttpResponse> HttpClient::readResponse(bool forHead) {
    auto response = readHead();
    if (!response) return std::nullopt;
    // An answer to HEAD may declare a Content-Length without sending those bytes, so the caller
    // has to say which kind it expects.
    if (forHead || !hasBody(response->status)) return response;
    if (response->chunked) {
        auto body = decodeChunked();
        if (!body) return std::nullopt;
        response->body = std::move(*body);
    } else if (response->hasHeader("Content-Length")) {
        std::size_t length = std::strtoull(response->header("Content-Length").c_str(), nullptr, 10);
        if (!readExactly(length, response->body)) return std::nullopt;
    } else {
        // With neither chunks nor a length, the body runs until the connection stops delivering,
        // so that connection can't be reused.
        while (fill()) {
        }
        response->body = std::move(buffer_);
        buffer_.clear();
        close();
    }
    return response;
}

// The zero time-out makes poll return immediately. Bytes already in buffer_ are checked first
// because the socket no longer reports them.
bool HttpClient::hasInput() const {
    if (!buffer_.empty()) return true;
    if (fd_ < 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

bool HttpClient::waitForClose() {
    while (fill()) buffer_.clear();
    if (fd_ < 0) return true;
    // recv gave 0 (closed) or an error; a time-out means the server kept it open.
    bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
    close();
    return !timedOut;
}

// Given headers are added after the built-in ones without replacing them, so a repeated name goes
// out twice. Cookies are joined in name order, as in "Cookie: a=1; b=2".
std::string HttpClient::requestText(const std::string& method, const std::string& path,
                                    const std::string& body, const HeaderList& headers) const {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!forwardedFor_.empty()) text += "X-Forwarded-For: " + forwardedFor_ + "\r\n";
    if (!cookies_.empty()) {
        std::string cookieHeader;
        for (const auto& [name, value] : cookies_) {
            if (!cookieHeader.empty()) cookieHeader += "; ";
            cookieHeader += name + "=" + value;
        }
        text += "Cookie: " + cookieHeader + "\r\n";
    }
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    // POST and PUT declare a length of 0 even without a body; other methods leave the header out
    // then.
    if (!body.empty() || method == "POST" || method == "PUT") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

// Cookies are kept by name alone, without regard to path or domain. "sid=abc; Path=/" stores "abc"
// under "sid"; an empty value or an expired attribute removes the name.
void HttpClient::storeCookies(const HttpResponse& response) {
    for (const std::string& setCookie : response.headerValues("Set-Cookie")) {
        std::string_view text = setCookie;
        std::size_t semi = text.find(';');
        std::string_view pair = text.substr(0, semi);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name(trim(pair.substr(0, eq)));
        std::string value(trim(pair.substr(eq + 1)));
        std::string_view attributes =
            semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        if (value.empty() || cookieExpired(attributes)) {
            cookies_.erase(name);
        } else {
            cookies_[name] = value;
        }
    }
}

HttpResponse HttpClient::request(const std::string& method, const std::string& path, const std::string& body,
                                 const HeaderList& headers) {
    std::string text = requestText(method, path, body, headers);
    bool forHead = method == "HEAD";
    // A kept connection may have been closed by the server meanwhile: then the
    // request is tried once more on a new one.
    bool reused = fd_ >= 0;
    if (!reused && !connect()) return HttpResponse{};
    std::optional<HttpResponse> response;
    if (sendRaw(text)) response = readResponse(forHead);
    // Only a reused connection gets a second try; failure on a fresh one is final. connect()
    // clears what was left of the first answer. A failed read leads here as well as a failed send,
    // so the server may see the request twice.
    if (!response && reused && connect() && sendRaw(text)) response = readResponse(forHead);
    if (!response) return HttpResponse{};  // status 0: no answer
    storeCookies(*response);
    // Dropping the socket now makes the next request open a new one instead of writing to one the
    // server is ending.
    if (sameName(response->header("Connection"), "close")) close();
    return *response;
}

HttpResponse HttpClient::get(const std::string& path, const HeaderList& headers) {
    return request("GET", path, "", headers);
}

HttpResponse HttpClient::head(const std::string& path, const HeaderList& headers) {
    return request("HEAD", path, "", headers);
}

HttpResponse HttpClient::del(const std::string& path, const HeaderList& headers) {
    return request("DELETE", path, "", headers);
}

// A null JSON value is sent as the text "null"; a truly empty body needs request().
HttpResponse HttpClient::post(const std::string& path, const nlohmann::json& body,
                              const HeaderList& headers) {
    HeaderList all = headers;
    all.emplace_back("Content-Type", "application/json");
    return request("POST", path, body.dump(), all);
}

HttpResponse HttpClient::put(const std::string& path, const nlohmann::json& body, const HeaderList& headers) {
    HeaderList all = headers;
    all.emplace_back("Content-Type", "application/json");
    return request("PUT", path, body.dump(), all);
}

// Looks up without inserting, so asking for an unknown name doesn't add an empty cookie to later
// requests.
std::string HttpClient::cookie(const std::string& name) const {
    auto it = cookies_.find(name);
    return it == cookies_.end() ? std::string() : it->second;
}

}  // namespace auralcrate::testsupport
