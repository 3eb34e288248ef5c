// A minimal blocking HTTP/1.1 client over loopback for the playback benchmark:
// keep-alive requests with a Content-Length body, and streamed (chunked)
// answers read piece by piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;
};

class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // One request on the kept connection; the extra header lines end in "\r\n".
    std::optional<Reply> request(const std::string& method, const std::string& target,
                                 const std::string& extraHeaders, const std::string& body = "");
    // Sends a GET and reads only the answer's head; the body follows with readBody.
    std::optional<Reply> openStream(const std::string& target, const std::string& extraHeaders);
    // The next decoded piece of a chunked body; nullopt once it ended.
    std::optional<std::string> readBody();
    // Wakes a read blocked on another thread; the connection is then unusable.
    void interrupt();
    void close();

private:
    bool fill();
    std::optional<std::string> line();
    bool take(std::size_t n, std::string& out);
    std::optional<Reply> readHead();

    int fd_ = -1;
    std::string buffer_;
};

}  // namespace bench
