// The life of one connection: its start, its deadline, the answer's head and
// small bodies, and the ways it ends.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>

#include "http/http_date.h"
#include "http/server_connection.h"
#include "http/text_util.h"
#include "http/wire.h"
#include "support/clock.h"

namespace auralcrate::http {
namespace {

// After refusing a request, what the client still sends is read and dropped,
// up to this much and this long, so that closing does not reset the
// connection before the client has read the answer.
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(5);
constexpr std::size_t kDrainChunk = 4096;

std::string reasonPhrase(int status) {
    bhttp::status known = bhttp::int_to_status(static_cast<unsigned>(status));
    if (known == bhttp::status::unknown) return "Unknown";
    return std::string(bhttp::obsolete_reason(known));
}

}  // namespace

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Connection::~Connection() {
    if (countedUnfinished_) server_.leaveUnfinishedHead(peer_);
    server_.forget(this);
}

void Connection::begin() {
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->start(); });
}

void Connection::shutDown() {
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void Connection::evict() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
        if (self->idleSince_.load() != 0 || self->unfinishedSince_.load() != 0 ||
            self->stalledSince_.load() != 0)
            self->close();
    });
}

void Connection::start() {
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

void Connection::armDeadline(std::chrono::steady_clock::time_point at) {
    deadline_.at = at;
    if (!deadline_.waiting || timer_.expiry() > deadline_.at) waitForDeadline();
}

void Connection::waitForDeadline() {
    timer_.expires_at(deadline_.at);  // ends a pending wait, whose handler then ignores it
    deadline_.waiting = true;
    timer_.async_wait([self = shared_from_this(), generation = ++deadline_.generation](beast::error_code ec) {
        if (generation != self->deadline_.generation) return;
        self->deadline_.waiting = false;
        if (ec || self->deadline_.at == Deadline::kNone || self->state_ == State::Closed) return;
        if (std::chrono::steady_clock::now() < self->deadline_.at) return self->waitForDeadline();
        self->deadline_.at = Deadline::kNone;
        self->onTimeout();
    });
}

void Connection::onTimeout() {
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
            // The pending read's completion finds the failure and answers it.
            bodyFailed(BodyFailure{408, "Request Timeout"});
            return;
        case State::Closing:
            return close();
        default:
            return;
    }
}

void Connection::refuse(int status, std::string text) {
    disarmTimer();
    endUnfinishedHead();
    if (!exchange_) exchange_ = std::make_shared<Exchange>();
    exchange_->http10 = false;
    exchange_->headRequest = false;
    exchange_->keepAlive = false;
    exchange_->response = Response::text(status, std::move(text));
    exchange_->hasBody = false;
    answer();
}

void Connection::answer() {
    state_ = State::Writing;
    Exchange& exchange = *exchange_;
    Response& response = exchange.response;
    if (response.file && (!response.file->fd || !response.file->fd->valid() || response.file->length < 0)) {
        response = Response::text(500, "file not available");
    }
    wire::Framing framing;
    bool noBody = wire::statusHasNoBody(response.status);
    const bool withBody = !exchange.headRequest && !noBody;
    // A stream is the connection's last answer; a stream's head alone (HEAD)
    // is not, and a request pipelined behind it is answered.
    const bool streaming = response.stream && withBody;
    if (response.stream) {
        framing.body = exchange.http10 ? wire::Framing::Body::UntilClose : wire::Framing::Body::Chunked;
    } else if (noBody) {
        framing.body = wire::Framing::Body::None;
    } else {
        framing.length =
            response.file ? static_cast<std::uint64_t>(response.file->length) : response.body.size();
    }
    framing.close = !exchange.keepAlive || streaming || iequals(response.header("Connection"), "close");
    // The head says what the server does: only a stream being sent keeps its
    // own "keep-alive" (the connection then lives as long as the stream).
    if (framing.close && !streaming) response.setHeader("Connection", "close");
    framing.keepAliveHeader = exchange.http10 && !framing.close;
    close_ = framing.close;
    head_ =
        wire::formatResponseHead(response, reasonPhrase(response.status), framing, formatHttpDate(unixNow()));
    auto self = shared_from_this();
    if (streaming) {
        stream_.source = std::move(response.stream);
        writeWaits();
        net::async_write(socket_, net::buffer(head_), [self](beast::error_code ec, std::size_t) {
            self->writeDone();
            // Closed meanwhile (the server stops): the write may still have succeeded.
            if (ec || self->state_ != State::Writing) return self->close();
            self->startStream();
        });
    } else if (withBody && response.file) {
        file_.offset = static_cast<off_t>(response.file->offset);
        file_.left = response.file->length;
        // The file is open already: counted now, a connection gives way for
        // it at the cap.
        file_.descriptor.emplace(server_.extraDescriptors.hold());
        if (server_.descriptorsInUse() > server_.cap) server_.evictOldest();
        writeWaits();
        net::async_write(socket_, net::buffer(head_), [self](beast::error_code ec, std::size_t) {
            self->writeDone();
            if (ec) return self->close();
            self->sendFilePiece();
        });
    } else {
        std::array<net::const_buffer, 2> pieces{net::buffer(head_),
                                                withBody ? net::buffer(response.body) : net::const_buffer()};
        writeSmallAnswer(pieces);
    }
}

// Most answers fit in the socket's buffer: written in place, the connection
// goes on to its next request without another turn in the io_context; what
// the socket does not take is written asynchronously.
void Connection::writeSmallAnswer(std::array<net::const_buffer, 2> pieces) {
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
    writeWaits();
    net::async_write(socket_, pieces, [self = shared_from_this()](beast::error_code failed, std::size_t) {
        self->writeDone();
        if (failed) return self->close();
        self->answered();
    });
}

void Connection::answered() {
    head_.clear();
    file_.descriptor.reset();
    if (close_) return closeGracefully();
    awaitHead();
}

// Ends the sending side, then reads what the client still sends (up to a
// bound, for a while) until it closes, so that it can read the whole answer.
void Connection::closeGracefully() {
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

void Connection::drain() {
    copyBuffer_.resize(kDrainChunk);
    socket_.async_read_some(net::buffer(copyBuffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                self->drained_ += n;
                                if (ec || self->drained_ >= kDrainLimit) return self->close();
                                self->drain();
                            });
}

void Connection::close() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    idleSince_ = 0;
    writeDone();
    endUnfinishedHead();
    disarmTimer();
    timer_.cancel();  // its pending wait holds the connection
    streamTimer_.cancel();
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    // A stream's source goes now (a step under way lets it go when it returns).
    releaseSource();
    file_.descriptor.reset();
    if (exchange_) {
        exchange_->parser.get().body().sink = nullptr;
        exchange_->sink.reset();
    }
}

}  // namespace auralcrate::http
