// The one translation unit that includes Boost.Beast and Asio.
//
// Threads: a few I/O threads (about one per core) run the io_context and do
// every accept, read, write, sendfile and timer; a connection's operations run
// on a strand of its own, so they never race. Handlers run on the handler pool,
// except those whose route and middlewares never wait (Waits::Never) for a
// request without a body: those run on the I/O thread that read the request.
// A connection that is idle, sending a slow head or body, or reading its
// answer slowly holds no thread: it waits in the io_context. Neither does an
// event stream: its source is stepped on the handler pool when it has
// something to do (it opened, an event woke it, its next time came, the
// client took the last write), and between steps the stream is a timer and at
// most one write in the io_context (see http/event_source.h). A step never
// waits. Only a handler that asks for its request body blocks its handler
// thread until the body is there (bounded by the body time-out).
// Streams are still bounded (ServerOptions::maxStreams), for the sockets and
// the subscriptions they hold: past the bound a stream request is answered
// 503 "Service Unavailable".
#include "http/server.h"

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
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
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/body_sink.h"
#include "http/handler_pool.h"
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
using Strand = net::strand<net::io_context::executor_type>;
using Socket = net::basic_stream_socket<tcp, Strand>;
using Timer =
    net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Strand>;

// Bytes asked of the socket per read while a request head arrives.
constexpr std::size_t kReadChunk = 4096;
// Body bytes asked of the parser per read; they go on to a BodySink.
constexpr std::size_t kBodyChunk = 64 * 1024;
// sendfile(2) is asked for at most this much per call; where the file system
// cannot do sendfile, the file is copied through a buffer of kFileChunk.
constexpr std::size_t kSendfileChunk = 1024 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
// After refusing a request, what the client still sends is read and dropped,
// up to this much and this long, so that closing does not reset the
// connection before the client has read the answer.
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(5);
// The pre-scan enforces the exact head limit; Beast's own bound is looser.
constexpr std::uint32_t kParserHeaderLimit = 64 * 1024;
// Accept failures (no descriptors left) back off from the first to the last
// delay, doubling; they are logged at most once per second.
constexpr auto kAcceptBackoffFirst = std::chrono::milliseconds(10);
constexpr auto kAcceptBackoffLast = std::chrono::milliseconds(1000);
constexpr auto kAcceptLogEvery = std::chrono::seconds(1);
// Descriptors kept free of connections: listening socket, database, files
// being sent, spooled bodies, logs.
constexpr std::size_t kDescriptorReserve = 256;
constexpr std::size_t kDefaultHandlerThreads = 16;
// Connections taken from the listen backlog per accept completion. One per
// completion would queue each new connection behind every open connection's
// pending work: a burst of connects would then be accepted over seconds, its
// first requests waiting all that time.
constexpr std::size_t kAcceptBatch = 128;

using RequestParser = bhttp::request_parser<bhttp::buffer_body>;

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

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The cores this process may run on; more I/O threads than that only take
// turns on the same cores and contend for the io_context.
std::size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Raises the soft descriptor limit to the hard one; returns the limit in force.
std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

// How reading a request body ended, when it failed.
struct BodyFailure {
    int status = 0;
    std::string text;
};

BodyFailure bodyReadFailure(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return {413, "Request Entity Too Large"};
    return {400, "Bad Request"};
}

class Connection;

}  // namespace

struct Server::Impl {
    Impl(const Router& r, ServerOptions o) : router(r), options(std::move(o)) {}

    const Router& router;
    ServerOptions options;
    BodyBudget bodyBudget{options.bodyMemoryLimit};
    std::unique_ptr<HandlerPool> handlers;
    net::io_context io;
    // The acceptor, its back-off timer and stop() meet on this strand.
    Strand acceptStrand{io.get_executor()};
    tcp::acceptor acceptor{io};
    net::steady_timer acceptBackoff{io};
    std::chrono::milliseconds nextBackoff = kAcceptBackoffFirst;
    std::chrono::steady_clock::time_point lastAcceptLog{};
    std::size_t acceptFailuresUnlogged = 0;
    std::size_t cap = 0;
    std::atomic<std::size_t> streams{0};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    bool serving = false;
    bool stopping = false;

    void accept();
    void onAccepted(const beast::error_code& ec, Socket socket);
    // Starts serving an accepted socket, or closes it at the cap; false while stopping.
    bool admit(Socket socket);
    // Takes what else waits in the backlog, without waiting; false when accepting has ended.
    bool acceptWaiting();
    void backOff(const beast::error_code& ec);
    // At the cap: claims the oldest idle connection for closing; false when none is idle.
    bool evictOldestIdle();
    void forget(Connection* connection);
    std::filesystem::path temporaryFolder() const;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, Socket socket) : server_(server), socket_(std::move(socket)) {}
    ~Connection() { server_.forget(this); }

    // Starts serving on the connection's own strand.
    void begin() {
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->start(); });
    }

private:
    void start() {
        beast::error_code ec;
        tcp::endpoint remote = socket_.remote_endpoint(ec);
        if (ec) return close();
        peer_ = remote.address().to_string();
        socket_.set_option(tcp::no_delay(true), ec);
        socket_.native_non_blocking(true, ec);
        // Reads and writes that the socket can take at once are done in place;
        // would_block sends them to the io_context.
        socket_.non_blocking(true, ec);
        awaitHead();
    }

public:
    // Closes at once (the server stops).
    void shutDown() {
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

    // Closes if still idle when this runs (the connection cap needs its slot).
    void evict() {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->idleSince_.load() != 0) self->close();
        });
    }

    // Nanoseconds (steady clock) since when the connection waits for a new
    // request; 0 while a request is in progress.
    std::int64_t idleSince() const { return idleSince_.load(); }
    // Claimed for eviction: not offered again.
    bool claim() { return !claimed_.exchange(true); }
    bool claimed() const { return claimed_.load(); }

private:
    enum class State { Head, Handling, Body, Writing, Stream, Closing, Closed };

    // One request from its head to its answer; shared with the handler thread.
    struct Exchange {
        RequestParser parser;
        Request request;
        bool hasBody = false;
        bool keepAlive = true;
        bool http10 = false;
        bool headRequest = false;
        std::optional<BodyFailure> bodyFailure;
        // Set while a handler waits for the body.
        std::promise<std::shared_ptr<const BodyStore>>* bodyWaiter = nullptr;
        std::unique_ptr<BodySink> sink;
        std::vector<char> chunk;
        Response response;
    };

    std::string_view bufferedText() const {
        auto data = buffer_.cdata();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // The time-out is a deadline; the timer only wakes the connection to look
    // at it. Moving the deadline later (every keep-alive request, every body
    // piece) touches no timer: the wait that is pending finds the later
    // deadline when it fires and waits again. Only an earlier deadline restarts it.
    void armTimer(std::chrono::milliseconds after) {
        deadline_ = std::chrono::steady_clock::now() + after;
        if (!timerWaiting_ || timer_.expiry() > deadline_) waitForDeadline();
    }

    void disarmTimer() { deadline_ = kNoDeadline; }

    void waitForDeadline() {
        timer_.expires_at(deadline_);  // ends a pending wait, whose handler then ignores it
        timerWaiting_ = true;
        timer_.async_wait([self = shared_from_this(), generation = ++timerGeneration_](beast::error_code ec) {
            if (generation != self->timerGeneration_) return;
            self->timerWaiting_ = false;
            if (ec || self->deadline_ == kNoDeadline || self->state_ == State::Closed) return;
            if (std::chrono::steady_clock::now() < self->deadline_) return self->waitForDeadline();
            self->deadline_ = kNoDeadline;
            self->onTimeout();
        });
    }

    void onTimeout() {
        switch (state_) {
            case State::Head: {
                if (buffer_.size() == 0) return close();  // idle too long
                // The pending read goes first: the answer and the drain reuse the buffer.
                beast::error_code ignored;
                socket_.cancel(ignored);
                state_ = State::Writing;
                return refuse(408, "Request Timeout");
            }
            case State::Body:
                if (exchange_ && !exchange_->bodyFailure)
                    exchange_->bodyFailure = BodyFailure{408, "Request Timeout"};
                socket_.cancel();
                return;
            case State::Closing:
                return close();
            default:
                return;
        }
    }

    // Waits for the next request head: the idle time-out runs until its first
    // byte, then the head time-out.
    void awaitHead() {
        state_ = State::Head;
        exchange_.reset();
        headTimerArmed_ = false;
        buffer_.consume(wire::leadingLineBreaks(bufferedText()));
        if (buffer_.size() > 0) {
            idleSince_ = 0;
            return scanHead();
        }
        // An idle connection keeps no buffer: it waits for readability alone.
        buffer_.shrink_to_fit();
        idleSince_ = steadyNanos();
        claimed_ = false;
        armTimer(server_.options.idleTimeout);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (self->state_ != State::Head) return;
            if (ec) return self->close();
            self->readReadyHead();
        });
    }

    // Readable: the bytes are taken here rather than by another read whose
    // completion would wait its turn in the io_context a second time.
    void readReadyHead() {
        beast::error_code ec;
        std::size_t n = socket_.read_some(buffer_.prepare(kReadChunk), ec);
        if (ec == net::error::would_block || ec == net::error::try_again) return readHeadBytes(true);
        onHeadBytes(ec, n, true);
    }

    void readHeadBytes(bool first) {
        socket_.async_read_some(buffer_.prepare(kReadChunk),
                                [self = shared_from_this(), first](beast::error_code ec, std::size_t n) {
                                    self->onHeadBytes(ec, n, first);
                                });
    }

    void onHeadBytes(beast::error_code ec, std::size_t n, bool first) {
        if (state_ != State::Head) return;
        if (ec) {
            // A client that leaves halfway through a head gets a last answer.
            if (ec == net::error::eof && buffer_.size() > 0) return refuse(400, "Bad Request");
            return close();
        }
        buffer_.commit(n);
        if (first) {
            buffer_.consume(wire::leadingLineBreaks(bufferedText()));
            if (buffer_.size() == 0) return awaitHead();
            idleSince_ = 0;
        }
        scanHead();
    }

    void scanHead() {
        switch (wire::scanRequestHead(bufferedText(), server_.options.headerLimit)) {
            case wire::HeadState::Complete:
                return onHead();
            case wire::HeadState::TooLarge:
                return refuse(431, "Request Header Fields Too Large");
            case wire::HeadState::NeedMore:
                if (!headTimerArmed_) {
                    armTimer(server_.options.headTimeout);
                    headTimerArmed_ = true;
                }
                return readHeadBytes(false);
        }
    }

    void onHead() {
        disarmTimer();
        if (wire::hasFoldedHeaderLine(bufferedText())) return refuse(400, "Bad Request");
        auto exchange = std::make_shared<Exchange>();
        RequestParser& parser = exchange->parser;
        parser.header_limit(kParserHeaderLimit);
        parser.body_limit(server_.options.bodyLimit);
        parser.eager(false);
        beast::error_code ec;
        std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (!ec && !parser.is_header_done()) ec = bhttp::error::partial_message;
        if (ec) return refuseFailedHead(ec);

        auto& message = parser.get();
        exchange->keepAlive = parser.keep_alive();
        exchange->http10 = message.version() < 11;
        Request& request = exchange->request;
        for (const auto& field : message) {
            request.headers.add(std::string(field.name_string()), std::string(field.value()));
        }
        // Framing that could make this server and another one on the way read
        // the bytes differently is refused, and the connection ends.
        if (wire::transferCoding(request.headers) == wire::TransferCoding::Invalid ||
            (!exchange->http10 && !request.headers.has("Host"))) {
            return refuse(400, "Bad Request");
        }
        exchange->hasBody = !parser.is_done();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        exchange->headRequest = request.method == "HEAD";
        exchange_ = exchange;
        if (!wire::applyTarget(message.target(), request)) {
            if (exchange->hasBody) exchange->keepAlive = false;  // its body would be read as a request
            exchange->response = Response::text(400, "Bad Request");
            return answer();
        }
        request.peerAddress = peer_;
        request.clientAddress = wire::clientAddress(peer_, request.headers, server_.options.trustedProxies);
        request.secureViaProxy = wire::secureViaProxy(peer_, request.headers, server_.options.trustedProxies);
        if (exchange->hasBody) {
            // The exchange owns the request and so this loader: it holds the
            // exchange by address, which the handler thread keeps alive.
            std::weak_ptr<Connection> weak = weak_from_this();
            Exchange* raw = exchange.get();
            request.body = RequestBody::deferred(
                [weak, raw](std::uint64_t limit) { return awaitBody(weak, *raw, limit); });
        }
        state_ = State::Handling;
        // A chain that never waits runs here, on the connection's strand: the
        // answer is written without a turn on a handler thread and back. A
        // body is never read this way, since only this strand could read it.
        if (!exchange->hasBody && !server_.router.mayWait(request)) return onHandled(dispatch(request));
        server_.handlers->submit([self = shared_from_this(), exchange] {
            Response response = self->dispatch(exchange->request);
            net::post(self->socket_.get_executor(),
                      [self, exchange, response = std::move(response)]() mutable {
                          self->onHandled(std::move(response));
                      });
        });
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

    // On the handler thread: asks the connection for a body of at most limit
    // bytes (the route's) and waits for it.
    static std::shared_ptr<const BodyStore> awaitBody(const std::weak_ptr<Connection>& weak,
                                                      Exchange& exchange, std::uint64_t limit) {
        auto self = weak.lock();
        if (exchange.bodyFailure)
            throw BodyUnavailable(exchange.bodyFailure->status, exchange.bodyFailure->text);
        if (!self) throw BodyUnavailable(400, "Bad Request");
        std::promise<std::shared_ptr<const BodyStore>> waiter;
        auto arrived = waiter.get_future();
        net::post(self->socket_.get_executor(), [self, &exchange, &waiter, limit] {
            if (self->exchange_.get() != &exchange) {
                exchange.bodyFailure = BodyFailure{400, "Bad Request"};
                waiter.set_value(nullptr);
                return;
            }
            self->startBody(self->exchange_, waiter, limit);
        });
        auto store = arrived.get();
        if (!store) {
            BodyFailure failure = exchange.bodyFailure.value_or(BodyFailure{400, "Bad Request"});
            throw BodyUnavailable(failure.status, failure.text);
        }
        return store;
    }

    void startBody(const std::shared_ptr<Exchange>& exchange,
                   std::promise<std::shared_ptr<const BodyStore>>& waiter, std::uint64_t routeLimit) {
        exchange->bodyWaiter = &waiter;
        if (state_ == State::Closed || state_ == State::Closing) return bodyDone(*exchange);
        // The route's limit within the server's: a length announced past it is
        // refused from the head, before a byte of the body is read (or invited
        // with "100 Continue"); a chunked body is cut off once it passes it.
        const std::uint64_t limit = std::min(routeLimit, server_.options.bodyLimit);
        auto length = exchange->parser.content_length();
        if (length && *length > limit) {
            exchange->bodyFailure = BodyFailure{413, "Request Entity Too Large"};
            return bodyDone(*exchange);
        }
        // No body byte has been parsed yet (the parser is not eager), so the
        // parser's own limit may still be lowered.
        exchange->parser.body_limit(limit);
        state_ = State::Body;
        exchange->sink =
            std::make_unique<BodySink>(server_.bodyBudget, length ? static_cast<std::int64_t>(*length) : -1,
                                       server_.options.spoolThreshold, server_.temporaryFolder());
        exchange->chunk.resize(kBodyChunk);
        if (expectsContinue(exchange->parser.get())) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            armTimer(server_.options.bodyTimeout);
            net::async_write(socket_, net::buffer(kContinue),
                             [self = shared_from_this(), exchange](beast::error_code ec, std::size_t) {
                                 if (!exchange->bodyWaiter) return;  // closed meanwhile
                                 if (ec) {
                                     if (!exchange->bodyFailure)
                                         exchange->bodyFailure = BodyFailure{400, "Bad Request"};
                                     return self->bodyDone(*exchange);
                                 }
                                 self->readBodyPiece(exchange);
                             });
            return;
        }
        readBodyPiece(exchange);
    }

    static bool expectsContinue(const bhttp::request<bhttp::buffer_body>& message) {
        return message.version() >= 11 && iequals(trimOws(message[bhttp::field::expect]), "100-continue");
    }

    void readBodyPiece(const std::shared_ptr<Exchange>& exchange) {
        if (exchange->sink->failure() != BodySink::Failure::None) {
            exchange->bodyFailure = BodyFailure{503, "Service Unavailable"};
            return bodyDone(*exchange);
        }
        if (exchange->parser.is_done()) return bodyDone(*exchange);
        auto& body = exchange->parser.get().body();
        body.data = exchange->chunk.data();
        body.size = exchange->chunk.size();
        // Re-armed on every read that brings bytes: the time-out is for a body
        // that makes no progress, not for a slow one.
        armTimer(server_.options.bodyTimeout);
        bhttp::async_read_some(socket_, buffer_, exchange->parser,
                               [self = shared_from_this(), exchange](beast::error_code ec, std::size_t) {
                                   self->onBodyPiece(exchange, ec);
                               });
    }

    void onBodyPiece(const std::shared_ptr<Exchange>& exchange, beast::error_code ec) {
        if (!exchange->bodyWaiter) return;  // closed meanwhile
        if (ec == bhttp::error::need_buffer) ec = {};
        std::size_t got = exchange->chunk.size() - exchange->parser.get().body().size;
        if (got > 0) exchange->sink->append(exchange->chunk.data(), got);
        if (ec) {
            if (!exchange->bodyFailure) exchange->bodyFailure = bodyReadFailure(ec);
            return bodyDone(*exchange);
        }
        readBodyPiece(exchange);
    }

    // Hands the body (or its failure) to the waiting handler.
    void bodyDone(Exchange& exchange) {
        disarmTimer();
        if (state_ == State::Body) state_ = State::Handling;
        std::shared_ptr<const BodyStore> store;
        if (!exchange.bodyFailure && exchange.sink) {
            store = exchange.sink->finish();
            if (!store) exchange.bodyFailure = BodyFailure{503, "Service Unavailable"};
        }
        if (!store && !exchange.bodyFailure) exchange.bodyFailure = BodyFailure{400, "Bad Request"};
        exchange.sink.reset();
        if (exchange.bodyWaiter) std::exchange(exchange.bodyWaiter, nullptr)->set_value(std::move(store));
    }

    // The handler has answered.
    void onHandled(Response response) {
        if (state_ == State::Closed || state_ == State::Closing) return;
        Exchange& exchange = *exchange_;
        if (exchange.bodyFailure) return refuse(exchange.bodyFailure->status, exchange.bodyFailure->text);
        // A body nobody asked for stays unread: the connection cannot go on past it.
        if (exchange.hasBody && !exchange.request.body.wasRead()) exchange.keepAlive = false;
        if (response.stream && !exchange.headRequest) {
            std::size_t open = server_.streams.fetch_add(1);
            if (open >= server_.options.maxStreams) {
                server_.streams.fetch_sub(1);
                response = Response::text(503, "Service Unavailable");
            } else {
                streamSlot_ = true;
            }
        }
        exchange.response = std::move(response);
        answer();
    }

    // Writes exchange_->response.
    void answer() {
        state_ = State::Writing;
        Exchange& exchange = *exchange_;
        Response& response = exchange.response;
        if (response.file &&
            (!response.file->fd || !response.file->fd->valid() || response.file->length < 0)) {
            response = Response::text(500, "file not available");
        }
        wire::Framing framing;
        bool noBody = wire::statusHasNoBody(response.status);
        if (response.stream) {
            framing.body = exchange.http10 ? wire::Framing::Body::UntilClose : wire::Framing::Body::Chunked;
        } else if (noBody) {
            framing.body = wire::Framing::Body::None;
        } else {
            framing.length =
                response.file ? static_cast<std::uint64_t>(response.file->length) : response.body.size();
        }
        framing.close =
            !exchange.keepAlive || response.stream || iequals(response.header("Connection"), "close");
        framing.keepAliveHeader = exchange.http10 && !framing.close;
        close_ = framing.close;
        head_ = wire::formatResponseHead(response, reasonPhrase(response.status), framing,
                                         formatHttpDate(unixNow()));
        const bool withBody = !exchange.headRequest && !noBody;
        auto self = shared_from_this();
        if (withBody && response.stream) {
            source_ = std::move(response.stream);
            net::async_write(socket_, net::buffer(head_), [self](beast::error_code ec, std::size_t) {
                // Closed meanwhile (the server stops): the write may still have succeeded.
                if (ec || self->state_ != State::Writing) return self->close();
                self->startStream();
            });
        } else if (withBody && response.file) {
            fileOffset_ = static_cast<off_t>(response.file->offset);
            fileLeft_ = response.file->length;
            net::async_write(socket_, net::buffer(head_), [self](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                self->sendFilePiece();
            });
        } else {
            std::array<net::const_buffer, 2> pieces{
                net::buffer(head_), withBody ? net::buffer(response.body) : net::const_buffer()};
            writeSmallAnswer(pieces);
        }
    }

    // Most answers fit in the socket's buffer: written in place, the
    // connection goes on to its next request without another turn in the
    // io_context; what the socket does not take is written asynchronously.
    void writeSmallAnswer(std::array<net::const_buffer, 2> pieces) {
        beast::error_code ec;
        std::size_t sent = socket_.write_some(pieces, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            ec = {};
            sent = 0;
        }
        if (ec) return close();
        if (sent == net::buffer_size(pieces)) {
            // Pipelined bytes are handled on a later turn, so that a client
            // sending many requests at once does not deepen this stack.
            if (buffer_.size() > 0) {
                return net::post(socket_.get_executor(), [self = shared_from_this()] { self->answered(); });
            }
            return answered();
        }
        if (sent < pieces[0].size()) {
            pieces[0] += sent;
        } else {
            pieces[1] += sent - pieces[0].size();
            pieces[0] = net::const_buffer();
        }
        net::async_write(socket_, pieces, [self = shared_from_this()](beast::error_code failed, std::size_t) {
            if (failed) return self->close();
            self->answered();
        });
    }

    // After an answer: the next request, or the end of the connection.
    void answered() {
        head_.clear();
        if (close_) return closeGracefully();
        awaitHead();
    }

    // sendfile(2) while the socket takes bytes, then waits until it is writable.
    void sendFilePiece() {
        const FileBody& file = *exchange_->response.file;
        const int out = socket_.native_handle();
        while (fileLeft_ > 0) {
            auto want = static_cast<std::size_t>(std::min<std::int64_t>(fileLeft_, kSendfileChunk));
            ssize_t n = ::sendfile(out, file.fd->get(), &fileOffset_, want);
            if (n > 0) {
                fileLeft_ -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                socket_.async_wait(tcp::socket::wait_write,
                                   [self = shared_from_this()](beast::error_code ec) {
                                       if (ec) return self->close();
                                       self->sendFilePiece();
                                   });
                return;
            }
            if (n < 0 && (errno == EINVAL || errno == ENOSYS) && fileOffset_ == file.offset) {
                return copyFilePiece();
            }
            // A file shorter than announced cannot be finished: end the connection.
            return close();
        }
        answered();
    }

    // Where sendfile cannot be used: pread and write, a piece at a time.
    void copyFilePiece() {
        if (fileLeft_ == 0) return answered();
        const FileBody& file = *exchange_->response.file;
        copyBuffer_.resize(kFileChunk);
        auto want = static_cast<std::size_t>(std::min<std::int64_t>(fileLeft_, kFileChunk));
        ssize_t n;
        do {
            n = ::pread(file.fd->get(), copyBuffer_.data(), want, fileOffset_);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return close();
        fileOffset_ += n;
        fileLeft_ -= n;
        net::async_write(socket_, net::buffer(copyBuffer_.data(), static_cast<std::size_t>(n)),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->copyFilePiece();
                         });
    }

    // A stream's source is stepped on the handler pool; everything else of
    // the stream (its timer, its one write in flight, its end) happens on
    // this strand. Between steps nothing holds a thread: a stream waiting for
    // an event, for the time its source named or for a slow client is a
    // pending timer or write in the io_context. A step is asked for when the
    // source wakes the stream, when its time has come, and after a write
    // completes; never while a step or a write is under way, so a stalled
    // client holds the texts being written and nothing more (what arrives
    // meanwhile waits, coalesced, in the source's queue).

    // While a stream runs nothing else reads the socket: a wait for it to be
    // readable tells when the client closes or resets the connection, so the
    // stream ends then instead of at its next write. Bytes a client sends
    // meanwhile mean nothing to a stream and are dropped.
    void watchForClientGone() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (self->state_ != State::Stream) return;
            if (ec) return self->close();
            std::array<char, 512> dropped;
            const ssize_t got =
                ::recv(self->socket_.native_handle(), dropped.data(), dropped.size(), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return self->close();
            self->watchForClientGone();
        });
    }

    // The source's ways back to this connection; they hold it weakly, so a
    // source (or a queue that keeps the hook) never keeps it alive.
    StreamLink streamLink() {
        std::weak_ptr<Connection> weak = weak_from_this();
        return StreamLink{
            .wake =
                [weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    net::post(self->socket_.get_executor(), [self] { self->onStreamWoken(); });
                },
            .end =
                [weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    net::post(self->socket_.get_executor(), [self] {
                        if (self->state_ == State::Stream) self->close();
                    });
                },
        };
    }

    void startStream() {
        state_ = State::Stream;
        streamChunked_ = !exchange_->http10;
        watchForClientGone();
        stepSource(true);
    }

    void stepSource(bool opening = false) {
        woken_ = false;
        stepping_ = true;
        ++streamTimerGeneration_;  // a pending wait is now stale
        std::optional<StreamLink> link;
        if (opening) link = streamLink();
        server_.handlers->submit([self = shared_from_this(), source = source_, link = std::move(link)] {
            std::optional<StreamStep> step;
            try {
                if (link) source->open(*link);
                step = source->next(std::chrono::steady_clock::now());
            } catch (const std::exception& e) {
                log::printf("stream failed: {}", e.what());
            }
            net::post(self->socket_.get_executor(),
                      [self, step = std::move(step)]() mutable { self->onStep(std::move(step)); });
        });
    }

    void onStep(std::optional<StreamStep> step) {
        stepping_ = false;
        if (state_ != State::Stream) return releaseSource();
        if (!step) return close();  // failed: no final chunk, the client sees a cut-off body
        stepAgainAt_ = step->stepAgainAt;
        streamEnding_ = step->end;
        writeStreamTexts(std::move(step->send));
    }

    // Only the chunks' framing is made here: the texts stay shared, so a
    // large frame is held once however long its clients take to read it.
    void writeStreamTexts(std::vector<StreamText> texts) {
        streamTexts_.clear();
        for (auto& text : texts)
            if (text && !text->empty())
                streamTexts_.push_back(std::move(text));  // an empty chunk would end the body
        sizeLines_.clear();
        streamBuffers_.clear();
        if (streamChunked_) {
            sizeLines_.reserve(streamTexts_.size());
            for (const auto& text : streamTexts_) sizeLines_.push_back(fmt::format("{:x}\r\n", text->size()));
        }
        static constexpr std::string_view kLineEnd = "\r\n";
        static constexpr std::string_view kLastChunk = "0\r\n\r\n";
        for (std::size_t i = 0; i < streamTexts_.size(); ++i) {
            if (streamChunked_) streamBuffers_.push_back(net::buffer(sizeLines_[i]));
            streamBuffers_.push_back(net::buffer(*streamTexts_[i]));
            if (streamChunked_) streamBuffers_.push_back(net::buffer(kLineEnd));
        }
        if (streamEnding_ && streamChunked_) streamBuffers_.push_back(net::buffer(kLastChunk));
        if (streamBuffers_.empty()) return afterStreamWrite();
        // A client that has closed its side gets nothing more: the stream ends
        // now, even when the wait for its leaving has not run yet.
        if (peerHasLeft(socket_.native_handle())) return close();
        streamWriting_ = true;
        net::async_write(socket_, streamBuffers_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->streamWriting_ = false;
                             self->streamTexts_.clear();
                             if (self->state_ != State::Stream) return;  // ended while the client was reading
                             if (ec) return self->close();
                             self->afterStreamWrite();
                         });
    }

    void afterStreamWrite() {
        if (streamEnding_) {
            releaseSource();
            // The watch for the client's leaving goes before the drain reads.
            beast::error_code ignored;
            socket_.cancel(ignored);
            return closeGracefully();
        }
        if (woken_ || std::chrono::steady_clock::now() >= stepAgainAt_) return stepSource();
        if (stepAgainAt_ != StreamStep::Clock::time_point::max()) waitForStreamTime();
    }

    void waitForStreamTime() {
        streamTimer_.expires_at(stepAgainAt_);  // ends a pending wait, whose handler then ignores it
        streamTimer_.async_wait(
            [self = shared_from_this(), generation = ++streamTimerGeneration_](beast::error_code ec) {
                if (ec || generation != self->streamTimerGeneration_ || self->state_ != State::Stream) return;
                if (self->stepping_ || self->streamWriting_) return;
                if (std::chrono::steady_clock::now() < self->stepAgainAt_) return self->waitForStreamTime();
                self->stepSource();
            });
    }

    void onStreamWoken() {
        if (state_ != State::Stream) return;
        woken_ = true;
        // A step or a write under way asks again when it is done.
        if (!stepping_ && !streamWriting_) stepSource();
    }

    // Lets the source go on a worker thread (its destructor gives back its
    // subscription and its place, under their locks), then the stream's slot.
    // A step under way keeps it until the step returns.
    void releaseSource() {
        if (stepping_) return;
        const bool slot = std::exchange(streamSlot_, false);
        if (!source_ && !slot) return;
        server_.handlers->submit([self = shared_from_this(), source = std::move(source_), slot]() mutable {
            source.reset();
            if (slot) self->server_.streams.fetch_sub(1);
        });
    }

    void refuseFailedHead(const beast::error_code& ec) {
        if (ec == bhttp::error::body_limit) return refuse(413, "Request Entity Too Large");
        if (ec == bhttp::error::header_limit) return refuse(431, "Request Header Fields Too Large");
        // Malformed request line, header or body framing.
        refuse(400, "Bad Request");
    }

    // Answers with a plain text and ends the connection.
    void refuse(int status, std::string text) {
        disarmTimer();
        if (!exchange_) exchange_ = std::make_shared<Exchange>();
        exchange_->http10 = false;
        exchange_->headRequest = false;
        exchange_->keepAlive = false;
        exchange_->response = Response::text(status, std::move(text));
        exchange_->hasBody = false;
        answer();
    }

    // Ends the sending side, then reads what the client still sends (up to a
    // bound, for a while) until it closes, so that it can read the whole answer.
    void closeGracefully() {
        state_ = State::Closing;
        idleSince_ = 0;
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        drained_ = 0;
        buffer_.clear();
        armTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));
        drain();
    }

    void drain() {
        copyBuffer_.resize(kReadChunk);
        socket_.async_read_some(net::buffer(copyBuffer_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= kDrainLimit) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        idleSince_ = 0;
        disarmTimer();
        timer_.cancel();  // its pending wait holds the connection
        streamTimer_.cancel();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        // A stream's source goes now (a step under way lets it go when it returns).
        releaseSource();
        // A handler waiting for the body gets the failure now.
        if (exchange_ && exchange_->bodyWaiter) {
            if (!exchange_->bodyFailure) exchange_->bodyFailure = BodyFailure{400, "Bad Request"};
            bodyDone(*exchange_);
        }
    }

    Server::Impl& server_;
    Socket socket_;
    Timer timer_{socket_.get_executor()};
    static constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point deadline_ = kNoDeadline;
    bool timerWaiting_ = false;
    std::uint64_t timerGeneration_ = 0;
    bool headTimerArmed_ = false;
    beast::flat_buffer buffer_;
    std::string peer_;
    State state_ = State::Head;
    std::shared_ptr<Exchange> exchange_;
    std::string head_;
    bool close_ = false;
    bool streamSlot_ = false;
    // The stream's state, on the strand.
    std::shared_ptr<EventSource> source_;
    Timer streamTimer_{socket_.get_executor()};
    std::uint64_t streamTimerGeneration_ = 0;
    StreamStep::Clock::time_point stepAgainAt_ = StreamStep::Clock::time_point::max();
    bool streamChunked_ = true;
    bool stepping_ = false;
    bool streamWriting_ = false;
    bool woken_ = false;
    bool streamEnding_ = false;
    std::vector<StreamText> streamTexts_;  // being written
    std::vector<std::string> sizeLines_;
    std::vector<net::const_buffer> streamBuffers_;
    off_t fileOffset_ = 0;
    std::int64_t fileLeft_ = 0;
    std::vector<char> copyBuffer_;
    std::size_t drained_ = 0;
    std::atomic<std::int64_t> idleSince_{0};
    std::atomic<bool> claimed_{false};
};

}  // namespace

std::filesystem::path Server::Impl::temporaryFolder() const {
    if (!options.temporaryFolder.empty()) return options.temporaryFolder;
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

void Server::Impl::forget(Connection* connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
    changed.notify_all();
}

bool Server::Impl::evictOldestIdle() {
    // Locked only after the scan, outside the mutex: dropping the last
    // reference ends a connection, which takes the mutex itself.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::weak_ptr<Connection> oldest;
        {
            std::lock_guard lock(mutex);
            std::int64_t oldestSince = 0;
            for (auto& [raw, weak] : connections) {
                std::int64_t since = raw->idleSince();
                if (since == 0 || raw->claimed() || (oldestSince != 0 && since >= oldestSince)) continue;
                oldest = weak;
                oldestSince = since;
            }
        }
        if (oldest.expired()) return false;
        auto victim = oldest.lock();
        if (!victim || !victim->claim()) continue;
        victim->evict();
        return true;
    }
    return false;
}

void Server::Impl::accept() {
    acceptor.async_accept(net::make_strand(io),
                          net::bind_executor(acceptStrand, [this](beast::error_code ec, Socket socket) {
                              onAccepted(ec, std::move(socket));
                          }));
}

void Server::Impl::onAccepted(const beast::error_code& ec, Socket socket) {
    if (ec) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) return;
        return backOff(ec);
    }
    nextBackoff = kAcceptBackoffFirst;
    if (!admit(std::move(socket)) || !acceptWaiting()) return;
    accept();
}

bool Server::Impl::acceptWaiting() {
    for (std::size_t i = 0; i < kAcceptBatch; ++i) {
        Socket socket(net::make_strand(io));
        beast::error_code ec;
        acceptor.accept(socket, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) return true;
        if (ec) {
            if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) return false;
            backOff(ec);
            return false;
        }
        if (!admit(std::move(socket))) return false;
    }
    return true;
}

bool Server::Impl::admit(Socket socket) {
    std::size_t open;
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        open = connections.size();
    }
    if (open >= cap && !evictOldestIdle()) {
        // Full, and every connection busy: this one goes at once.
        beast::error_code ignored;
        socket.close(ignored);
        return true;
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    bool registered = false;
    {
        // Registered under the same lock as stop() reads the list, so a
        // connection accepted while stopping is either shut down or never
        // starts (it ends outside the lock, which its destructor takes).
        std::lock_guard lock(mutex);
        if (!stopping) {
            connections.emplace(connection.get(), connection);
            registered = true;
        }
    }
    if (!registered) return false;
    connection->begin();
    return true;
}

void Server::Impl::backOff(const beast::error_code& ec) {
    auto now = std::chrono::steady_clock::now();
    ++acceptFailuresUnlogged;
    if (now - lastAcceptLog >= kAcceptLogEvery) {
        if (acceptFailuresUnlogged > 1) {
            log::printf("accept: {} ({} times since the last report)", ec.message(), acceptFailuresUnlogged);
        } else {
            log::printf("accept: {}", ec.message());
        }
        lastAcceptLog = now;
        acceptFailuresUnlogged = 0;
    }
    acceptBackoff.expires_after(nextBackoff);
    nextBackoff = std::min(nextBackoff * 2, kAcceptBackoffLast);
    acceptBackoff.async_wait(net::bind_executor(acceptStrand, [this](beast::error_code waited) {
        if (!waited) accept();
    }));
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
    impl_->handlers.reset();
}

Result<std::uint16_t> Server::bind() {
    Impl& impl = *impl_;
    const ServerOptions& options = impl.options;
    std::size_t descriptors = raiseDescriptorLimit();
    impl.cap =
        options.maxConnections != 0
            ? options.maxConnections
            : (descriptors > 2 * kDescriptorReserve ? descriptors - kDescriptorReserve : descriptors / 2);
    std::string where =
        (options.bindAddress == "0.0.0.0" ? "" : options.bindAddress) + ":" + std::to_string(options.port);
    auto failure = [&](const char* step, const beast::error_code& ec) {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        return Error(fmt::format("listen tcp4 {}: {}: {}", where, step, ec.message()));
    };
    beast::error_code ec;
    net::ip::address address = net::ip::make_address(options.bindAddress, ec);
    if (ec) return failure("address", ec);
    tcp::endpoint endpoint(address, options.port);
    impl.acceptor.open(endpoint.protocol(), ec);
    if (ec) return failure("socket", ec);
    impl.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (ec) return failure("setsockopt", ec);
    impl.acceptor.bind(endpoint, ec);
    if (ec) return failure("bind", ec);
    impl.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return failure("listen", ec);
    // Only the accepts that take what already waits are synchronous; they must not block.
    impl.acceptor.non_blocking(true, ec);
    if (ec) return failure("listen", ec);
    return impl.acceptor.local_endpoint().port();
}

Status Server::serve() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopping) return {};
        if (!impl.acceptor.is_open()) return Error("serve: the server is not bound");
        impl.serving = true;
    }
    if (!impl.handlers) {
        std::size_t threads =
            impl.options.handlerThreads != 0 ? impl.options.handlerThreads : kDefaultHandlerThreads;
        impl.handlers = std::make_unique<HandlerPool>(threads);
    }
    std::size_t ioThreads = impl.options.ioThreads;
    if (ioThreads == 0) ioThreads = usableCores();
    auto work = net::make_work_guard(impl.io);
    net::post(impl.acceptStrand, [&impl] { impl.accept(); });
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < ioThreads; ++i) threads.emplace_back([&impl] { impl.io.run(); });
    impl.io.run();
    for (auto& thread : threads) thread.join();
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
        std::vector<std::shared_ptr<Connection>> open;
        for (auto& [raw, weak] : impl.connections) {
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
        }
        lock.unlock();
        net::post(impl.acceptStrand, [&impl] {
            beast::error_code ignored;
            impl.acceptor.close(ignored);
            impl.acceptBackoff.cancel();
        });
        for (auto& connection : open) connection->shutDown();
        open.clear();
        lock.lock();
    }
    // Every connection ends once its handler or stream returns; then the I/O threads stop.
    impl.changed.wait(lock, [&] { return impl.connections.empty(); });
    impl.io.stop();
    impl.changed.wait(lock, [&] { return !impl.serving; });
}

std::size_t Server::activeConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections.size();
}

std::size_t Server::connectionCap() const {
    return impl_->cap;
}

}  // namespace auralcrate::http
