// Reading a request: its head, byte by byte as it arrives, and, once the
// request is admitted, its body. Both happen on the connection's strand and
// hold no thread while they wait; both must keep to the floor rate.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "http/server_connection.h"
#include "http/text_util.h"
#include "http/wire.h"

namespace auralcrate::http {
namespace {

// Bytes asked of the socket per read while a request head arrives.
constexpr std::size_t kReadChunk = 4096;
// Body bytes asked of the parser per read at most; they go on to a BodySink.
// A small body gets a buffer of its own size, so a crowd of held small bodies
// costs little.
constexpr std::size_t kBodyChunk = 64 * 1024;
// The pre-scan enforces the exact head limit; Beast's own bound is looser.
constexpr std::uint32_t kParserHeaderLimit = 64 * 1024;

BodyFailure bodyReadFailure(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return {413, "Request Entity Too Large"};
    return {400, "Bad Request"};
}

bool expectsContinue(const bhttp::request<bhttp::buffer_body>& message) {
    return message.version() >= 11 && iequals(trimOws(message[bhttp::field::expect]), "100-continue");
}

}  // namespace

std::string_view Connection::bufferedText() const {
    auto data = buffer_.cdata();
    return {static_cast<const char*>(data.data()), data.size()};
}

std::chrono::steady_clock::time_point Connection::floorDeadline(const Arrival& arrival,
                                                                std::uint64_t bytes) const {
    const auto& options = server_.options;
    const std::uint64_t rate = std::max<std::uint64_t>(options.floorBytesPerSecond, 1);
    const auto earned = std::chrono::milliseconds(bytes * 1000 / rate);
    return arrival.start + options.floorGrace + earned;
}

// Waits for the next request head: the idle time-out runs until its first
// byte, then the head's deadline.
void Connection::awaitHead() {
    state_ = State::Head;
    exchange_.reset();
    headArrival_.started = false;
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
void Connection::readReadyHead() {
    beast::error_code ec;
    std::size_t n = socket_.read_some(buffer_.prepare(kReadChunk), ec);
    if (ec == net::error::would_block || ec == net::error::try_again) return readHeadBytes(true);
    onHeadBytes(ec, n, true);
}

void Connection::readHeadBytes(bool first) {
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this(), first](beast::error_code ec, std::size_t n) {
                                self->onHeadBytes(ec, n, first);
                            });
}

void Connection::onHeadBytes(beast::error_code ec, std::size_t n, bool first) {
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

// A head did not come whole: it counts against its peer's unfinished heads
// until it is complete or the connection ends. (A head that comes in one read,
// as nearly all do, is never counted, which keeps the lock off their way.)
void Connection::beginUnfinishedHead() {
    unfinishedSince_ = steadyNanos();
    if (!countedUnfinished_ && !server_.isTrustedProxy(peer_)) {
        if (!server_.enterUnfinishedHead(peer_)) return close();
        countedUnfinished_ = true;
    }
}

void Connection::endUnfinishedHead() {
    unfinishedSince_ = 0;
    if (std::exchange(countedUnfinished_, false)) server_.leaveUnfinishedHead(peer_);
}

void Connection::scanHead() {
    switch (wire::scanRequestHead(bufferedText(), server_.options.headerLimit)) {
        case wire::HeadState::Complete:
            return onHead();
        case wire::HeadState::TooLarge:
            return refuse(431, "Request Header Fields Too Large");
        case wire::HeadState::NeedMore: {
            if (!headArrival_.started) {
                headArrival_.started = true;
                headArrival_.start = std::chrono::steady_clock::now();
                beginUnfinishedHead();
                if (state_ != State::Head) return;
            }
            // Complete within the head time-out, and at the floor rate meanwhile.
            armDeadline(std::min(headArrival_.start + server_.options.headTimeout,
                                 floorDeadline(headArrival_, buffer_.size())));
            return readHeadBytes(false);
        }
    }
}

void Connection::onHead() {
    disarmTimer();
    endUnfinishedHead();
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
    schedule();
}

void Connection::refuseFailedHead(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return refuse(413, "Request Entity Too Large");
    if (ec == bhttp::error::header_limit) return refuse(431, "Request Header Fields Too Large");
    // Malformed request line, header or body framing.
    refuse(400, "Bad Request");
}

// The request is admitted: its route's limit within the server's decides. A
// length announced past it is refused from the head, before a byte of the
// body is read (or invited with "100 Continue"); a chunked body is cut off
// once it passes it.
void Connection::startBody() {
    Exchange& exchange = *exchange_;
    const std::uint64_t limit = std::min(exchange.request.body.limit(), server_.options.bodyLimit);
    auto length = exchange.parser.content_length();
    state_ = State::Body;
    if (length && *length > limit) return bodyFailed(BodyFailure{413, "Request Entity Too Large"});
    // No body byte has been parsed yet (the parser is not eager), so the
    // parser's own limit may still be lowered.
    exchange.parser.body_limit(limit);
    exchange.sink =
        std::make_unique<BodySink>(server_.bodyBudget, length ? static_cast<std::int64_t>(*length) : -1,
                                   server_.options.spoolThreshold, server_.temporaryFolder());
    exchange.chunk.resize(length ? std::clamp<std::size_t>(*length, 1, kBodyChunk) : kBodyChunk);
    bodyArrival_.start = bodyArrival_.lastProgress = std::chrono::steady_clock::now();
    bodyArrival_.started = true;
    if (expectsContinue(exchange.parser.get())) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        armTimer(server_.options.bodyTimeout);
        net::async_write(
            socket_, net::buffer(kContinue),
            [self = shared_from_this(), exchange = exchange_](beast::error_code ec, std::size_t) {
                if (self->state_ != State::Body || self->exchange_ != exchange) return;
                // Answered through the chain like any body that cannot be had,
                // so the admitted request is logged once.
                if (ec) return self->bodyFailed(BodyFailure{400, "Bad Request"});
                self->readBodyPiece();
            });
        return;
    }
    readBodyPiece();
}

void Connection::readBodyPiece() {
    Exchange& exchange = *exchange_;
    if (exchange.sink->failure() != BodySink::Failure::None) {
        return bodyFailed(BodyFailure{503, "Service Unavailable"});
    }
    if (exchange.parser.is_done()) return bodyDone();
    auto& body = exchange.parser.get().body();
    body.data = exchange.chunk.data();
    body.size = exchange.chunk.size();
    // A body that makes no progress for the body time-out ends, and so does
    // one that falls below the floor rate.
    armDeadline(std::min(bodyArrival_.lastProgress + server_.options.bodyTimeout,
                         floorDeadline(bodyArrival_, exchange.sink->received())));
    bhttp::async_read_some(
        socket_, buffer_, exchange.parser,
        [self = shared_from_this(), exchange = exchange_](beast::error_code ec, std::size_t) {
            if (self->state_ != State::Body || self->exchange_ != exchange) return;
            self->onBodyPiece(ec);
        });
}

void Connection::onBodyPiece(beast::error_code ec) {
    Exchange& exchange = *exchange_;
    if (ec == bhttp::error::need_buffer) ec = {};
    std::size_t got = exchange.chunk.size() - exchange.parser.get().body().size;
    if (got > 0) {
        exchange.sink->append(exchange.chunk.data(), got);
        bodyArrival_.lastProgress = std::chrono::steady_clock::now();
    }
    if (ec) return bodyFailed(bodyReadFailure(ec));
    readBodyPiece();
}

// The body cannot be had: the request is answered with why (through the
// chain, so it is logged like any other), and the connection ends: what is
// left of the body cannot be told from a request.
void Connection::bodyFailed(BodyFailure failure) {
    if (state_ != State::Body) return;
    disarmTimer();
    exchange_->sink.reset();
    // A read whose completion is already queued still parses into the body
    // buffer: it is pointed nowhere (the parser then stops with need_buffer)
    // before the chunk goes.
    exchange_->parser.get().body().data = nullptr;
    exchange_->parser.get().body().size = 0;
    std::vector<char>().swap(exchange_->chunk);
    exchange_->keepAlive = false;
    beast::error_code ignored;
    socket_.cancel(ignored);  // a pending read goes first: the answer and the drain reuse the buffer
    state_ = State::Handling;
    answerInstead(Response::text(failure.status, std::move(failure.text)));
}

// The whole body is there: the handler runs with it.
void Connection::bodyDone() {
    disarmTimer();
    Exchange& exchange = *exchange_;
    std::shared_ptr<const BodyStore> store = exchange.sink->finish();
    exchange.sink.reset();
    std::vector<char>().swap(exchange.chunk);
    if (!store) return bodyFailed(BodyFailure{503, "Service Unavailable"});
    const std::uint64_t limit = exchange.request.body.limit();
    exchange.request.body = RequestBody::stored(std::move(store));
    exchange.request.body.limitTo(limit);
    state_ = State::Handling;
    runHandler();
}

}  // namespace auralcrate::http
