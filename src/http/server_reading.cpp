// Reading a request: its head, byte by byte as it arrives, and, once the
// request is admitted, its body. Both happen on the connection's strand and
// hold no thread while they wait; both must keep to the floor rate. A body
// waiting for its next bytes holds only what its sink has counted.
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
// Body bytes asked of the socket per read; they are parsed into the body's
// sink at once, from a buffer of the I/O thread's own, so a crowd of held
// bodies keeps no read buffers.
constexpr std::size_t kBodyReadChunk = 64 * 1024;
// Reads in a row on one turn at most, before the thread's other connections
// get theirs.
constexpr int kBodyReadsPerTurn = 16;
// The pre-scan enforces the exact head limit; Beast's own bound is looser.
constexpr std::uint32_t kParserHeaderLimit = 64 * 1024;
// A body sent to a route that reads none is dropped if it came whole with
// its head and is no larger than this; past it, or not all there, it is
// left unread and the connection ends after the answer.
constexpr std::size_t kDroppableBody = 4 * 1024;

BodyFailure bodyReadFailure(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return {413, "Request Entity Too Large"};
    return {400, "Bad Request"};
}

// Puts bytes to the parser. False when it threw: its own containers refuse
// what they cannot hold (a field of a trailer past 64 KiB), which is a
// request this server cannot read, answered like any malformed one.
bool putGuarded(RequestParser& parser, net::const_buffer bytes, std::size_t& used, beast::error_code& ec) {
    try {
        used = parser.put(bytes, ec);
        return true;
    } catch (const std::exception&) {
        used = 0;
        return false;
    }
}

std::vector<char>& bodyScratch() {
    thread_local std::vector<char> scratch(kBodyReadChunk);
    return scratch;
}

bool expectsContinue(const bhttp::request<SinkBody>& message) {
    return message.version() >= 11 && iequals(trimOws(message[bhttp::field::expect]), "100-continue");
}

}  // namespace

std::string_view Connection::bufferedText() const {
    auto data = buffer_.cdata();
    return {static_cast<const char*>(data.data()), data.size()};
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
            const auto now = std::chrono::steady_clock::now();
            if (!headArrival_.started) {
                headArrival_ = Arrival{now, now, FloorPace(server_.options.floor, now), true};
                headBytesPaced_ = 0;
                beginUnfinishedHead();
                if (state_ != State::Head) return;
            }
            headArrival_.pace.arrived(buffer_.size() - headBytesPaced_, now);
            headBytesPaced_ = buffer_.size();
            // Complete within the head time-out, and at the floor rate meanwhile.
            armDeadline(
                std::min(headArrival_.start + server_.options.headTimeout, headArrival_.pace.deadline()));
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
    Exchange* chunks = exchange.get();
    exchange->onChunkHeader = [chunks](std::uint64_t size, beast::string_view, beast::error_code& ec) {
        ec = {};
        chunks->chunkDataLeft = size;
    };
    parser.on_chunk_header(exchange->onChunkHeader);
    beast::error_code ec;
    std::size_t used = 0;
    if (!putGuarded(parser, buffer_.data(), used, ec)) return refuse(400, "Bad Request");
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
    if (exchange->hasBody && server_.router.bodyLimitFor(request) == kNoBodyRead.bytes) dropBody();
    schedule();
}

// The route reads no body: the request goes on as one without, so its
// answer never waits for a body nor holds one. A small body that came whole
// with the head is dropped and the connection goes on; any other is left
// unread, and the connection ends after the answer (what follows cannot be
// told from a request).
void Connection::dropBody() {
    Exchange& exchange = *exchange_;
    RequestParser& parser = exchange.parser;
    exchange.hasBody = false;
    parser.get().body().drop = true;
    if (buffer_.size() <= kDroppableBody) {
        const std::string_view buffered = bufferedText();
        std::size_t used = 0;
        while (!parser.is_done() && used < buffered.size()) {
            beast::error_code ec;
            std::size_t step = 0;
            if (!putGuarded(parser, net::buffer(buffered.data() + used, buffered.size() - used), step, ec) ||
                ec || step == 0)
                break;
            used += step;
        }
        if (parser.is_done()) {
            buffer_.consume(used);
            return;
        }
    }
    exchange.keepAlive = false;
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
// once it passes it. Nothing is reserved for the announced length: the
// body's sink counts its bytes as they arrive.
void Connection::startBody() {
    Exchange& exchange = *exchange_;
    const std::uint64_t limit = std::min(exchange.request.body.limit(), server_.options.bodyLimit);
    auto length = exchange.parser.content_length();
    state_ = State::Body;
    if (length && *length > limit) return bodyFailed(BodyFailure{413, "Request Entity Too Large"});
    // No body byte has been parsed yet (the parser is not eager), so the
    // parser's own limit may still be lowered.
    exchange.parser.body_limit(limit);
    Spooling spooling{server_.temporaryFolder(), [&server = server_] { return server.spareDescriptor(); }};
    exchange.sink = std::make_unique<BodySink>(
        server_.bodies.open(RequestParty{exchange.turnKey, exchange.signedIn}, giveWayHook()),
        server_.bodies.limits().spoolThreshold, length ? std::optional<std::uint64_t>(*length) : std::nullopt,
        std::move(spooling));
    exchange.parser.get().body().sink = exchange.sink.get();
    const auto now = std::chrono::steady_clock::now();
    bodyArrival_ = Arrival{now, now, FloorPace(server_.options.floor, now), true};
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
                self->readBody();
            });
        return;
    }
    readBody();
}

// How a body that must give way for another is ended: on its own strand,
// answered 503 like a body the pools cannot take.
BodyAdmission::GiveWay Connection::giveWayHook() {
    std::weak_ptr<Connection> weak = weak_from_this();
    std::weak_ptr<Exchange> exchange = exchange_;
    return [weak, exchange] {
        auto self = weak.lock();
        if (!self) return;
        net::post(self->socket_.get_executor(), [self, exchange] {
            if (self->state_ != State::Body || self->exchange_ != exchange.lock()) return;
            self->bodyFailed(BodyFailure{503, "Service Unavailable"});
        });
    };
}

// Reads what the socket has and parses it into the sink at once, through a
// buffer of the I/O thread's own; when nothing more has come, the
// connection keeps only what the parser still needs (part of a chunk's
// size line) and waits for the socket to be readable.
void Connection::readBody() {
    if (!parseBufferedBody()) return;
    std::vector<char>& scratch = bodyScratch();
    for (int reads = 0; reads < kBodyReadsPerTurn; ++reads) {
        beast::error_code ec;
        const std::size_t n = socket_.read_some(net::buffer(scratch), ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            buffer_.shrink_to_fit();
            armBodyDeadline();
            socket_.async_wait(tcp::socket::wait_read,
                               [self = shared_from_this(), exchange = exchange_](beast::error_code failed) {
                                   if (self->state_ != State::Body || self->exchange_ != exchange) return;
                                   if (failed) return self->bodyFailed(BodyFailure{400, "Bad Request"});
                                   self->readBody();
                               });
            return;
        }
        // The client left before its body was whole, or the socket failed.
        if (ec) return bodyFailed(BodyFailure{400, "Bad Request"});
        const auto now = std::chrono::steady_clock::now();
        bodyArrival_.lastProgress = now;
        bodyArrival_.pace.arrived(n, now);
        if (!parseBody(scratch.data(), n)) return;
    }
    // A body that keeps coming lets the other connections of this thread go first.
    armBodyDeadline();
    net::post(socket_.get_executor(), [self = shared_from_this(), exchange = exchange_] {
        if (self->state_ != State::Body || self->exchange_ != exchange) return;
        self->readBody();
    });
}

// A body that makes no progress for the body time-out ends, and so does one
// that falls below the floor rate.
void Connection::armBodyDeadline() {
    armDeadline(
        std::min(bodyArrival_.lastProgress + server_.options.bodyTimeout, bodyArrival_.pace.deadline()));
}

bool Connection::parseBufferedBody() {
    if (exchange_->parser.is_done()) {
        bodyDone();
        return false;
    }
    if (buffer_.size() == 0) return true;
    const std::string_view buffered = bufferedText();
    const std::optional<std::size_t> used = putBodyBytes(buffered.data(), buffered.size());
    if (!used) return false;
    buffer_.consume(*used);
    return bodyGoesOn();
}

bool Connection::parseBody(const char* data, std::size_t n) {
    if (buffer_.size() > 0) {
        // What the parser left over comes first: the new bytes go behind it.
        net::buffer_copy(buffer_.prepare(n), net::buffer(data, n));
        buffer_.commit(n);
        return parseBufferedBody();
    }
    const std::optional<std::size_t> used = putBodyBytes(data, n);
    if (!used) return false;
    if (*used < n) {
        net::buffer_copy(buffer_.prepare(n - *used), net::buffer(data + *used, n - *used));
        buffer_.commit(n - *used);
    }
    return bodyGoesOn();
}

// After a parse: the body is done (what is buffered now is the next
// request), or it needs more bytes.
bool Connection::bodyGoesOn() {
    if (exchange_->parser.is_done()) {
        bodyDone();
        return false;
    }
    return true;
}

// Outside a chunk's data the parser is on a size line or the trailer, whose
// end it must see before it takes any of it. It is offered at most a head's
// limit of those bytes: the framing between two chunks' data, and the last
// chunk's line with the trailer and its blank line, must each fit in it as
// a head must, whether they come in one write or in many.
std::optional<std::size_t> Connection::putBodyBytes(const char* data, std::size_t n) {
    Exchange& exchange = *exchange_;
    RequestParser& parser = exchange.parser;
    const std::size_t framingLimit = server_.options.headerLimit;
    std::size_t used = 0;
    while (used < n && !parser.is_done()) {
        const bool framing = parser.chunked() && exchange.chunkDataLeft == 0;
        const std::size_t offered = framing ? std::min(n - used, framingLimit) : n - used;
        beast::error_code ec;
        std::size_t step = 0;
        if (!putGuarded(parser, net::buffer(data + used, offered), step, ec)) {
            bodyFailed(BodyFailure{400, "Bad Request"});
            return std::nullopt;
        }
        if (parser.chunked() && !framing)
            exchange.chunkDataLeft -= step;  // it takes no more than the chunk's data
        used += step;
        if (ec == bhttp::error::need_more) {
            if (framing && offered == framingLimit) {
                bodyFailed(BodyFailure{400, "Bad Request"});
                return std::nullopt;
            }
            break;
        }
        if (ec) {
            // The sink refused the bytes: the pools gave out for this body.
            if (exchange_->sink && exchange_->sink->failure() != BodySink::Failure::None)
                bodyFailed(BodyFailure{503, "Service Unavailable"});
            else
                bodyFailed(bodyReadFailure(ec));
            return std::nullopt;
        }
        if (step == 0) break;
    }
    return used;
}

// The body cannot be had: the request is answered with why (through the
// chain, so it is logged like any other), and the connection ends: what is
// left of the body cannot be told from a request.
void Connection::bodyFailed(BodyFailure failure) {
    if (state_ != State::Body) return;
    disarmTimer();
    exchange_->parser.get().body().sink = nullptr;
    exchange_->sink.reset();
    exchange_->keepAlive = false;
    beast::error_code ignored;
    socket_.cancel(ignored);  // a pending wait goes first: the answer and the drain reuse the buffer
    state_ = State::Handling;
    answerInstead(Response::text(failure.status, std::move(failure.text)));
}

// The whole body is there: the handler runs with it.
void Connection::bodyDone() {
    disarmTimer();
    Exchange& exchange = *exchange_;
    std::shared_ptr<const BodyStore> store = exchange.sink->finish();
    exchange.parser.get().body().sink = nullptr;
    exchange.sink.reset();
    if (!store) return bodyFailed(BodyFailure{503, "Service Unavailable"});
    const std::uint64_t limit = exchange.request.body.limit();
    exchange.request.body = RequestBody::stored(std::move(store));
    exchange.request.body.limitTo(limit);
    state_ = State::Handling;
    runHandler();
}

}  // namespace auralcrate::http
