// A raw-socket HTTP/1.1 client for tests: exact bytes in, parsed answers out.
// It keeps one connection (so pipelining and keep-alive can be tested), keeps
// the cookies the server sets, and sends its own "X-Forwarded-For" so every
// client has a rate-limit window of its own. Reads give up after a few seconds
// so a broken server fails a test instead of hanging it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/scratch_dir.h"

namespace auralcrate::testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int status = 0;
    std::string reason;
    HeaderList headers;
    std::string body;
    bool chunked = false;

    // The first value of a header ("" when absent); names compare without case.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::vector<std::string> headerValues(std::string_view name) const;
    // The body parsed as JSON; a discarded value (is_discarded()) when it is not JSON.
    nlohmann::json json() const;
};

// A fresh "10.x.y.z" address per call, unique within the test process.
std::string nextForwardedFor();

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port, std::string forwardedFor = nextForwardedFor());
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    HttpClient(HttpClient&& other) noexcept;

    std::uint16_t port() const { return port_; }
    const std::string& forwardedFor() const { return forwardedFor_; }
    // The "X-Forwarded-For" sent with every request ("" sends none).
    void setForwardedFor(std::string value) { forwardedFor_ = std::move(value); }

    // Requests on the kept connection (opened or reopened as needed).
    HttpResponse get(const std::string& path, const HeaderList& headers = {});
    HttpResponse head(const std::string& path, const HeaderList& headers = {});
    HttpResponse del(const std::string& path, const HeaderList& headers = {});
    HttpResponse post(const std::string& path, const nlohmann::json& body, const HeaderList& headers = {});
    HttpResponse put(const std::string& path, const nlohmann::json& body, const HeaderList& headers = {});
    // Any method with a raw body; a Content-Type header goes in headers.
    HttpResponse request(const std::string& method, const std::string& path, const std::string& body = "",
                         const HeaderList& headers = {});

    // Cookies set by the server and sent back with every request.
    std::string cookie(const std::string& name) const;
    void setCookie(const std::string& name, const std::string& value) { cookies_[name] = value; }
    void clearCookies() { cookies_.clear(); }

    // Raw access to the connection.
    bool connect();
    void close();
    // Closes with a reset (RST) instead of an orderly end, as a client whose
    // machine or network went away mid-answer may.
    void reset();
    bool connected() const { return fd_ >= 0; }
    bool sendRaw(std::string_view bytes);
    // Sends bytes in pieces of the given size, one write each.
    bool sendInPieces(std::string_view bytes, std::size_t pieceSize);
    // Closes the sending side only (the server sees the end of the request stream).
    void shutdownSend();
    // The next full answer (an interim "100 Continue" included); nullopt when the
    // connection closed or the answer could not be parsed.
    std::optional<HttpResponse> readResponse(bool forHead = false);
    // For streamed answers: the status and headers, then body chunks one by one
    // (nullopt once the body has ended or the connection is gone).
    std::optional<HttpResponse> readHead();
    std::optional<std::string> readChunk();
    // For event streams: the next event, the text up to and with its blank
    // line, whatever the chunks were (a playback frame comes in two).
    std::optional<std::string> readEvent();
    // True when the server closes the connection (any bytes still sent are dropped).
    bool waitForClose();
    // True when bytes of an answer (or the end of the connection) have come
    // and wait to be read; it never waits for them.
    bool hasInput() const;
    // Keeps the socket's receive buffer small (it grows to megabytes on its
    // own), so that a client reading nothing stalls a large answer for good
    // instead of taking all of it into its buffer.
    void keepReceiveBufferSmall();

private:
    bool fill();  // reads more bytes into buffer_; false on close, error or time-out
    std::optional<std::string> readLine();
    bool readExactly(std::size_t n, std::string& out);
    std::optional<std::string> decodeChunked();
    std::string requestText(const std::string& method, const std::string& path, const std::string& body,
                            const HeaderList& headers) const;
    void storeCookies(const HttpResponse& response);

    std::uint16_t port_;
    std::string forwardedFor_;
    int fd_ = -1;
    std::string buffer_;
    std::string pendingEvents_;  // stream text read past the last event
    std::map<std::string, std::string> cookies_;
};

}  // namespace auralcrate::testsupport
