#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace bench {

std::string Reply::header(const std::string& name) const {
    // Names match without regard to case and the first match wins; an absent header looks the same
    // as an empty one.
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

LoopbackClient::LoopbackClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    // Without this, Nagle's algorithm could hold back small writes and distort the measured times.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LoopbackClient::~LoopbackClient() {
    close();
}

void LoopbackClient::interrupt() {
    // The descriptor stays open and fd_ unchanged; a recv blocked on another thread returns, and
    // fill() reports the end.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void LoopbackClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LoopbackClient::fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> LoopbackClient::line() {
    for (;;) {
        const auto end = buffer_.find("\r\n");
        if (end != std::string::npos) {
            std::string text = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return text;
        }
        if (!fill()) return std::nullopt;
    }
}

bool LoopbackClient::take(std::size_t n, std::string& out) {
    while (buffer_.size() < n)
        if (!fill()) return false;
    out.assign(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
}

std::optional<Reply> LoopbackClient::readHead() {
    auto status = line();
    if (!status || status->size() < 12) return std::nullopt;
    Reply reply;
    // The code follows the 9 characters of "HTTP/1.1 ", so a usable status line has at least 12.
    reply.status = std::atoi(status->c_str() + 9);
    for (;;) {
        auto field = line();
        if (!field) return std::nullopt;
        if (field->empty()) return reply;
        const auto colon = field->find(':');
        if (colon == std::string::npos) continue;
        std::string value = field->substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(field->substr(0, colon), value);
    }
}

std::optional<Reply> LoopbackClient::request(const std::string& method, const std::string& target,
                                             const std::string& extraHeaders, const std::string& body) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.empty())
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    auto reply = readHead();
    if (!reply) return std::nullopt;
    const std::string length = reply->header("Content-Length");
    // A missing Content-Length converts to 0 and leaves the body empty.
    if (!take(static_cast<std::size_t>(std::atoll(length.c_str())), reply->body)) return std::nullopt;
    return reply;
}

std::optional<Reply> LoopbackClient::openStream(const std::string& target, const std::string& extraHeaders) {
    const std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    return readHead();
}

std::optional<std::string> LoopbackClient::readBody() {
    auto size = line();
    if (!size) return std::nullopt;
    // The size line is hexadecimal: "1a" means 26 data bytes, then the "\r\n" that the second
    // take() removes.
    const std::size_t n = std::strtoull(size->c_str(), nullptr, 16);
    if (n == 0) return std::nullopt;
    std::string data;
    std::string end;
    if (!take(n, data) || !take(2, end)) return std::nullopt;
    return data;
}

}  // namespace bench
