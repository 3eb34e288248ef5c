/*
 * Serves scripted HTTP answers on a loopback port and records the requests it receives. One thread
 * accepts connections and starts a further thread for each, which reads one request, records it,
 * takes the next answer for its path, sends it and closes. The scripts, the recorded requests and
 * the list of threads share one mutex. Waits are cut into short steps that look at a stop flag, so
 * the destructor can join the threads without waiting for slow clients or long scripted delays.
 */
#include "testsupport/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>

namespace auralcrate::testsupport {
namespace {

// Upper bound for one wait step, and so roughly how long a thread takes to notice the stop flag.
constexpr std::chrono::milliseconds kPollStep{20};
// 1 MiB; a client that sends more without ending its headers is dropped.
constexpr std::size_t kMaxRequestHeadBytes = 1 << 20;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

// The name matches without regard to case and the first match wins. The pointer refers into the
// given list, so it is valid while that list is unchanged.
const std::string* findIn(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return &value;
    }
    return nullptr;
}

// Parses the request line and headers; false when they are malformed.
bool parseHead(std::string_view head, RecordedRequest& request) {
    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    auto firstSpace = requestLine.find(' ');
    // When no first space was found, npos + 1 wraps to 0 and this search finds nothing either; the
    // check below covers both.
    auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return false;
    request.method = std::string(requestLine.substr(0, firstSpace));
    // "GET /a?b=1 HTTP/1.1" gives target "/a?b=1", path "/a" and query "b=1".
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        auto end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        auto colon = line.find(':');
        // A line without a colon is skipped and does not make the request malformed.
        if (colon != std::string_view::npos) {
            request.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        }
        pos = end + 2;
    }
    return true;
}

}  // namespace

FakeResponse FakeResponse::json(int status, std::string body) {
    return text(status, std::move(body), "application/json");
}

FakeResponse FakeResponse::text(int status, std::string body, std::string contentType) {
    FakeResponse response;
    response.status = status;
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

FakeResponse FakeResponse::bytes(std::string contentType, std::string body) {
    return text(200, std::move(body), std::move(contentType));
}

FakeResponse FakeResponse::redirect(int status, std::string location) {
    FakeResponse response;
    response.status = status;
    response.headers = {{"Location", std::move(location)}};
    response.body = "moved";
    return response;
}

std::string RecordedRequest::header(std::string_view name) const {
    const std::string* value = findIn(headers, name);
    return value ? *value : std::string();
}

FakeHttpServer::FakeHttpServer() {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_.valid()) throw std::runtime_error("fake server: socket failed");
    int yes = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in parallel tests do not collide;
    // getsockname below reads back which one it was.
    address.sin_port = 0;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0) {
        throw std::runtime_error("fake server: bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and the port is known.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() {
    stopping_ = true;
    // The acceptor must end first, as it is the one that adds connection threads; after this join
    // the list can no longer grow.
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out under the lock and joined without it. They take the same mutex
        // in serve, so joining while holding it could deadlock.
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
}

std::string FakeHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeHttpServer::script(const std::string& path, std::vector<FakeResponse> answers) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier script for the path and starts again at its first answer.
    scripts_[path] = Script{std::move(answers), 0};
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeHttpServer::requestsTo(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    // Works on the copy that requests() returns, so the lock is not held while filtering.
    for (auto& request : requests()) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

void FakeHttpServer::acceptLoop() {
    while (!stopping_) {
        pollfd waitFor{listener_.get(), POLLIN, 0};
        if (::poll(&waitFor, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back(&FakeHttpServer::serve, this, std::move(connection));
    }
}

FakeResponse FakeHttpServer::nextAnswer(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.answers.empty()) {
        return FakeResponse::text(404, "no answer scripted for " + path);
    }
    Script& script = it->second;
    // The last answer repeats once the script is used up: with answers 500 and 200, the requests
    // get 500, 200, 200.
    std::size_t index = std::min(script.used, script.answers.size() - 1);
    ++script.used;
    return script.answers[index];
}

// Sleeps in short steps and returns false when the server is stopping, which tells the caller to
// give up.
bool FakeHttpServer::pause(std::chrono::milliseconds length) {
    auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        if (stopping_) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPollStep, end - std::chrono::steady_clock::now()));
    }
    return !stopping_;
}

bool FakeHttpServer::sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        if (stopping_) return false;
        pollfd waitFor{fd, POLLOUT, 0};
        if (::poll(&waitFor, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test program. A partial send is normal, so the loop goes on with the rest.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void FakeHttpServer::serve(UniqueFd connection) {
    int fd = connection.get();
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    RecordedRequest request;
    bool continueSent = false;
    while (!stopping_) {
        if (headEnd == std::string::npos) {
            headEnd = received.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                if (!parseHead(std::string_view(received).substr(0, headEnd), request)) return;
                bodyLength = static_cast<std::size_t>(std::atoll(request.header("Content-Length").c_str()));
            } else if (received.size() > kMaxRequestHeadBytes) {
                return;
            }
        }
        if (headEnd != std::string::npos) {
            // The 4 is the blank line's "\r\n\r\n": a head of 50 bytes with a 10-byte body is
            // complete at 64.
            if (received.size() >= headEnd + 4 + bodyLength) break;
            // A client that sends Expect may hold back its body until it sees this interim answer,
            // so it goes out once, and not at all if the body has already arrived.
            if (!continueSent && !request.header("Expect").empty()) {
                continueSent = true;
                if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
            }
        }
        pollfd waitFor{fd, POLLIN, 0};
        if (::poll(&waitFor, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
        char buffer[16384];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // The client closed or failed before the request was complete, so nothing is recorded.
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    // The loop also ends on a stop, when headEnd may still be npos and the body cannot be cut out.
    if (stopping_) return;
    request.body = received.substr(headEnd + 4, bodyLength);
    request.arrival = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        // Recorded before the answer goes out, so a test that has its response also finds the
        // request in the list.
        requests_.push_back(request);
    }

    FakeResponse response = nextAnswer(request.path);
    if (!pause(response.delay)) return;
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.sendContentLength) {
        // A declared length overrides the real one, which lets a test promise more or fewer bytes
        // than are sent.
        long long length = response.declaredLength >= 0 ? response.declaredLength
                                                        : static_cast<long long>(response.body.size());
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    // One request per connection. Without a Content-Length, the close is what marks the end of the
    // body.
    head += "Connection: close\r\n\r\n";
    if (!sendAll(fd, head)) return;
    // A HEAD answer carries the headers, including the length, but no body.
    if (request.method == "HEAD") return;

    std::string_view body = response.body;
    // Pieces are separate writes, not chunked transfer encoding. A 10-byte body with chunkSize 4
    // goes out as 4, 4 and 2 bytes, with the delay before each piece, the first included;
    // chunkSize 0 sends it in one go.
    std::size_t step = response.chunkSize > 0 ? response.chunkSize : body.size();
    while (!body.empty()) {
        if (response.chunkSize > 0 && !pause(response.chunkDelay)) return;
        std::string_view piece = body.substr(0, step);
        if (!sendAll(fd, piece)) return;
        body.remove_prefix(piece.size());
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read to the end before the socket closes under it.
    char drain[256];
    pollfd waitFor{fd, POLLIN, 0};
    // Waits at most 200 ms for the client to close or send something; what arrives is dropped.
    if (::poll(&waitFor, 1, 200) > 0) (void)::recv(fd, drain, sizeof drain, 0);
}

}  // namespace auralcrate::testsupport
