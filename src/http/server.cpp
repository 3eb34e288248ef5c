// The one translation unit that includes Boost.Beast and Asio.
#include "http/server.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "http/body_sink.h"
#include "http/http_date.h"
#include "http/text_util.h"
#include "http/wire.h"
#include "support/clock.h"
#include "support/log.h"

namespace auralcrate::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

// Bytes asked of the socket per read while a request head arrives.
constexpr std::size_t kReadChunk = 8192;
// File bodies go out in pieces of this size, never read whole into memory:
// by sendfile(2) from the page cache to the socket, or, where the file system
// cannot do that, copied through a buffer of kFileChunk.
constexpr std::size_t kSendfileChunk = 1024 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
// After refusing a request, what the client still sends is read and dropped up
// to this much, so that closing does not reset the connection before the
// client has read the answer.
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;
// The pre-scan enforces the exact head limit; Beast's own bound is looser.
constexpr std::uint32_t kParserHeaderLimit = 64 * 1024;
// Back-off when accept() fails for lack of descriptors.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

std::string reasonPhrase(int status) {
    bhttp::status known = bhttp::int_to_status(static_cast<unsigned>(status));
    if (known == bhttp::status::unknown) return "Unknown";
    return std::string(bhttp::obsolete_reason(known));
}

// True when the peer has closed its side (or the socket failed), without reading.
bool peerHasLeft(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Body bytes asked of the parser per read; they go on to a BodySink.
constexpr std::size_t kBodyChunk = 64 * 1024;

// What every connection of a server reads.
struct ConnectionContext {
    const Router& router;
    const ServerOptions& options;
    BodyBudget& bodyBudget;
};

using RequestParser = bhttp::request_parser<bhttp::buffer_body>;

// How reading a request body ended, when it failed.
struct BodyFailure {
    int status = 0;
    std::string text;
};

}  // namespace

struct Server::Impl {
    Impl(const Router& r, ServerOptions o) : router(r), options(std::move(o)) {}

    const Router& router;
    ServerOptions options;
    BodyBudget bodyBudget{options.bodyMemoryLimit};
    ConnectionContext context{router, options, bodyBudget};
    net::io_context io;
    tcp::acceptor acceptor{io};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::set<int> openSockets;
    std::size_t active = 0;
    bool serving = false;
    bool stopping = false;

    void runConnection(tcp::socket socket);
};

namespace {

// Writes the chunks of a streamed body; once a write fails, or the client has
// closed its side, every later write returns false.
class ChunkWriter final : public StreamWriter {
public:
    ChunkWriter(tcp::socket& socket, bool chunked) : socket_(socket), chunked_(chunked) {}

    bool write(std::string_view data) override {
        if (gone_) return false;
        if (data.empty()) return true;  // an empty chunk would end the body
        if (peerHasLeft(socket_.native_handle())) {
            gone_ = true;
            return false;
        }
        char sizeLine[24];
        int sizeLength = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", data.size());
        beast::error_code ec;
        if (chunked_) {
            std::array<net::const_buffer, 3> pieces{
                net::buffer(sizeLine, static_cast<std::size_t>(sizeLength)),
                net::buffer(data.data(), data.size()), net::buffer("\r\n", 2)};
            net::write(socket_, pieces, ec);
        } else {
            net::write(socket_, net::buffer(data.data(), data.size()), ec);
        }
        gone_ = static_cast<bool>(ec);
        return !gone_;
    }

    bool gone() const { return gone_; }

private:
    tcp::socket& socket_;
    bool chunked_;
    bool gone_ = false;
};

class Connection {
public:
    Connection(const ConnectionContext& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)) {}

    void run() {
        beast::error_code ec;
        tcp::endpoint remote = socket_.remote_endpoint(ec);
        if (ec) return;
        peer_ = remote.address().to_string();
        while (serveOne()) {
        }
    }

private:
    enum class HeadWait { Ready, TooLarge, Closed };

    // Reads until the buffer holds a whole request head within the limit.
    HeadWait awaitHead() {
        for (;;) {
            buffer_.consume(wire::leadingLineBreaks(bufferedText()));
            switch (wire::scanRequestHead(bufferedText(), server_.options.headerLimit)) {
                case wire::HeadState::Complete:
                    return HeadWait::Ready;
                case wire::HeadState::TooLarge:
                    return HeadWait::TooLarge;
                case wire::HeadState::NeedMore:
                    break;
            }
            beast::error_code ec;
            std::size_t n = socket_.read_some(buffer_.prepare(kReadChunk), ec);
            if (ec) {
                // A client that leaves halfway through a head gets a last answer.
                if (ec == net::error::eof && buffer_.size() > 0) refuse(400, "Bad Request");
                return HeadWait::Closed;
            }
            buffer_.commit(n);
        }
    }

    std::string_view bufferedText() const {
        auto data = buffer_.cdata();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // One request and its answer; false when the connection ends.
    bool serveOne() {
        switch (awaitHead()) {
            case HeadWait::Closed:
                return false;
            case HeadWait::TooLarge:
                refuse(431, "Request Header Fields Too Large");
                return false;
            case HeadWait::Ready:
                break;
        }
        if (wire::hasFoldedHeaderLine(bufferedText())) {
            refuse(400, "Bad Request");
            return false;
        }
        RequestParser parser;
        parser.header_limit(kParserHeaderLimit);
        parser.body_limit(server_.options.bodyLimit);
        beast::error_code ec;
        bhttp::read_header(socket_, buffer_, parser, ec);
        if (ec) return refuseFailedRead(ec);
        auto& message = parser.get();
        bool keepAlive = parser.keep_alive();
        bool http10 = message.version() < 11;

        Request request;
        for (const auto& field : message) {
            request.headers.add(std::string(field.name_string()), std::string(field.value()));
        }
        // Framing that could make this server and another one on the way read
        // the bytes differently is refused, and the connection ends.
        if (wire::transferCoding(request.headers) == wire::TransferCoding::Invalid ||
            (!http10 && !request.headers.has("Host"))) {
            refuse(400, "Bad Request");
            return false;
        }
        const bool hasBody = !parser.is_done();
        if (!wire::applyTarget(message.target(), request)) {
            Response bad = Response::text(400, "Bad Request");
            return send(bad, false, keepAlive && !hasBody, http10);
        }
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.peerAddress = peer_;
        request.clientAddress = wire::clientAddress(peer_, request.headers, server_.options.trustedProxies);
        request.secureViaProxy = wire::secureViaProxy(peer_, request.headers, server_.options.trustedProxies);
        std::optional<BodyFailure> bodyFailure;
        if (hasBody) {
            request.body = RequestBody::deferred([this, &parser, &bodyFailure] {
                if (bodyFailure) throw BodyUnavailable(bodyFailure->status, bodyFailure->text);
                try {
                    return readBody(parser);
                } catch (const BodyUnavailable& e) {
                    bodyFailure = BodyFailure{e.status(), e.what()};
                    throw;
                }
            });
        }

        Response response = dispatch(request);
        if (bodyFailure) {
            refuse(bodyFailure->status, bodyFailure->text);
            return false;
        }
        // A body nobody asked for stays unread: the connection cannot go on past it.
        if (hasBody && !request.body.wasRead()) keepAlive = false;
        return send(response, request.method == "HEAD", keepAlive, http10);
    }

    // Reads the rest of the request into memory or a temporary file, inviting
    // it first when the client waits for "100 Continue".
    std::shared_ptr<const BodyStore> readBody(RequestParser& parser) {
        beast::error_code ec;
        if (expectsContinue(parser.get())) {
            net::write(socket_, net::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
            if (ec) throw BodyUnavailable(400, "Bad Request");
        }
        auto length = parser.content_length();
        BodySink sink(server_.bodyBudget, length ? static_cast<std::int64_t>(*length) : -1,
                      server_.options.spoolThreshold, temporaryFolder());
        std::vector<char> chunk(kBodyChunk);
        while (sink.failure() == BodySink::Failure::None && !parser.is_done()) {
            auto& body = parser.get().body();
            body.data = chunk.data();
            body.size = chunk.size();
            bhttp::read(socket_, buffer_, parser, ec);
            if (ec == bhttp::error::need_buffer) ec = {};
            std::size_t got = chunk.size() - parser.get().body().size;
            if (got > 0) sink.append(chunk.data(), got);
            if (ec) throw bodyReadFailure(ec);
        }
        auto store = sink.finish();
        if (!store) throw BodyUnavailable(503, "Service Unavailable");
        return store;
    }

    std::filesystem::path temporaryFolder() const {
        if (!server_.options.temporaryFolder.empty()) return server_.options.temporaryFolder;
        std::error_code ec;
        auto folder = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path("/tmp") : folder;
    }

    static BodyUnavailable bodyReadFailure(const beast::error_code& ec) {
        if (ec == bhttp::error::body_limit) return BodyUnavailable(413, "Request Entity Too Large");
        return BodyUnavailable(400, "Bad Request");
    }

    static bool expectsContinue(const bhttp::request<bhttp::buffer_body>& message) {
        return message.version() >= 11 && iequals(trimOws(message[bhttp::field::expect]), "100-continue");
    }

    Response dispatch(Request& request) {
        try {
            return server_.router.dispatch(request);
        } catch (const std::exception& e) {
            Response failed = Response::text(500, e.what());
            failed.error = e.what();
            return failed;
        }
    }

    // Answers a request that could not be read whole; the connection ends.
    bool refuseFailedRead(const beast::error_code& ec) {
        if (ec == bhttp::error::body_limit) {
            refuse(413, "Request Entity Too Large");
        } else if (ec == bhttp::error::header_limit) {
            refuse(431, "Request Header Fields Too Large");
        } else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() ||
                   ec == net::error::eof) {
            // Malformed request line, header or body framing, or a body cut short.
            refuse(400, "Bad Request");
        }
        // Otherwise the socket failed: the client is gone.
        return false;
    }

    void refuse(int status, std::string text) {
        Response response = Response::text(status, std::move(text));
        send(response, false, false, false);
    }

    // Writes a response; false when the connection ends after it.
    bool send(Response& response, bool headRequest, bool keepAlive, bool http10) {
        if (response.file &&
            (!response.file->fd || !response.file->fd->valid() || response.file->length < 0)) {
            response = Response::text(500, "file not available");
        }
        wire::Framing framing;
        bool noBody = wire::statusHasNoBody(response.status);
        if (response.stream) {
            framing.body = http10 ? wire::Framing::Body::UntilClose : wire::Framing::Body::Chunked;
        } else if (noBody) {
            framing.body = wire::Framing::Body::None;
        } else {
            framing.length =
                response.file ? static_cast<std::uint64_t>(response.file->length) : response.body.size();
        }
        framing.close = !keepAlive || response.stream || iequals(response.header("Connection"), "close");
        framing.keepAliveHeader = http10 && !framing.close;

        std::string head = wire::formatResponseHead(response, reasonPhrase(response.status), framing,
                                                    formatHttpDate(unixNow()));
        bool withBody = !headRequest && !noBody;
        bool ok;
        if (withBody && !response.file && !response.stream) {
            std::array<net::const_buffer, 2> pieces{net::buffer(head), net::buffer(response.body)};
            ok = writeAll(pieces);
        } else {
            ok = writeAll(net::buffer(head));
            if (ok && withBody && response.file) ok = sendFile(*response.file);
            if (ok && withBody && response.stream) ok = sendStream(response, !http10);
        }
        if (!ok) return false;
        if (framing.close) {
            closeGracefully();
            return false;
        }
        return true;
    }

    template <typename Buffers>
    bool writeAll(const Buffers& buffers) {
        beast::error_code ec;
        net::write(socket_, buffers, ec);
        return !ec;
    }

    bool sendFile(const FileBody& file) {
        const int out = socket_.native_handle();
        off_t offset = static_cast<off_t>(file.offset);
        std::int64_t remaining = file.length;
        while (remaining > 0) {
            std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kSendfileChunk));
            ssize_t n = ::sendfile(out, file.fd->get(), &offset, want);
            if (n > 0) {
                remaining -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{out, POLLOUT, 0};
                if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
                continue;
            }
            if (n < 0 && (errno == EINVAL || errno == ENOSYS) && offset == file.offset) {
                return copyFile(file);
            }
            // A file shorter than announced cannot be finished: end the connection.
            return false;
        }
        return true;
    }

    bool copyFile(const FileBody& file) {
        std::vector<char> chunk(kFileChunk);
        std::int64_t offset = file.offset;
        std::int64_t remaining = file.length;
        while (remaining > 0) {
            std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kFileChunk));
            ssize_t n = ::pread(file.fd->get(), chunk.data(), want, offset);
            if (n < 0 && errno == EINTR) continue;
            // A file shorter than announced cannot be finished: end the connection.
            if (n <= 0) return false;
            if (!writeAll(net::buffer(chunk.data(), static_cast<std::size_t>(n)))) return false;
            offset += n;
            remaining -= n;
        }
        return true;
    }

    bool sendStream(const Response& response, bool chunked) {
        ChunkWriter writer(socket_, chunked);
        try {
            response.stream(writer);
        } catch (const std::exception& e) {
            log::printf("stream failed: {}", e.what());
            return false;  // no final chunk: the client sees a cut-off body
        }
        if (writer.gone()) return false;
        return !chunked || writeAll(net::buffer(std::string_view("0\r\n\r\n")));
    }

    // Ends the sending side, then reads what the client still sends (up to a
    // bound) until it closes, so that it can read the whole answer.
    void closeGracefully() {
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        std::size_t drained = 0;
        std::array<char, kReadChunk> sink;
        while (!ec && drained < kDrainLimit) {
            drained += socket_.read_some(net::buffer(sink), ec);
        }
    }

    const ConnectionContext& server_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::string peer_;
};

}  // namespace

void Server::Impl::runConnection(tcp::socket socket) {
    int fd = socket.native_handle();
    {
        Connection connection(context, std::move(socket));
        connection.run();
        std::lock_guard lock(mutex);
        openSockets.erase(fd);  // before the descriptor is closed and can be reused
    }
    std::lock_guard lock(mutex);
    --active;
    changed.notify_all();
}

Server::Server(const Router& router, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {
    // A write or sendfile(2) to a peer that has gone raises SIGPIPE, whose
    // default action ends the process: one listener skipping a track would take
    // the server down. Socket writes also pass MSG_NOSIGNAL (Asio does on Linux),
    // but sendfile has no such flag, so the signal is ignored process-wide.
    std::signal(SIGPIPE, SIG_IGN);
}

Server::~Server() {
    stop();
}

Result<std::uint16_t> Server::bind() {
    const ServerOptions& options = impl_->options;
    std::string where =
        (options.bindAddress == "0.0.0.0" ? "" : options.bindAddress) + ":" + std::to_string(options.port);
    auto failure = [&](const char* step, const beast::error_code& ec) {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        return Error(fmt::format("listen tcp4 {}: {}: {}", where, step, ec.message()));
    };
    beast::error_code ec;
    net::ip::address address = net::ip::make_address(options.bindAddress, ec);
    if (ec) return failure("address", ec);
    tcp::endpoint endpoint(address, options.port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (ec) return failure("socket", ec);
    impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (ec) return failure("setsockopt", ec);
    impl_->acceptor.bind(endpoint, ec);
    if (ec) return failure("bind", ec);
    impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return failure("listen", ec);
    return impl_->acceptor.local_endpoint().port();
}

Status Server::serve() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopping) return {};
        if (!impl.acceptor.is_open()) return Error("serve: the server is not bound");
        impl.serving = true;
    }
    for (;;) {
        tcp::socket socket(impl.io);
        beast::error_code ec;
        impl.acceptor.accept(socket, ec);
        std::unique_lock lock(impl.mutex);
        if (impl.stopping) break;
        if (ec) {
            lock.unlock();
            if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space) {
                log::printf("accept: {}", ec.message());
                std::this_thread::sleep_for(kAcceptBackoff);
            }
            continue;
        }
        int fd = socket.native_handle();
        impl.openSockets.insert(fd);
        ++impl.active;
        lock.unlock();
        try {
            std::thread([&impl, s = std::move(socket)]() mutable {
                impl.runConnection(std::move(s));
            }).detach();
        } catch (const std::system_error& e) {
            log::printf("accept: cannot start a connection thread: {}", e.what());
            std::lock_guard relock(impl.mutex);
            impl.openSockets.erase(fd);
            --impl.active;
            // The socket moved into the failed lambda is closed with it.
        }
    }
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    std::lock_guard lock(impl.mutex);
    impl.serving = false;
    impl.changed.notify_all();
    return {};
}

void Server::stop() {
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);
    if (!impl.stopping) {
        impl.stopping = true;
        // shutdown() wakes a blocked accept() and every blocked read or write.
        if (impl.acceptor.is_open()) ::shutdown(impl.acceptor.native_handle(), SHUT_RDWR);
        for (int fd : impl.openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl.changed.wait(lock, [&] { return impl.active == 0 && !impl.serving; });
}

std::size_t Server::activeConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->active;
}

}  // namespace auralcrate::http
