// Driving an event stream. A stream's source is stepped on the stream
// workers (StreamWorkers), threads of their own that no handler or request
// body can take and no statement holds up (a step reads no database); everything else of the stream (its
// timer, its one write in flight, its end) happens on the connection's strand. Between steps nothing holds a
// thread: a stream waiting for an event, for the time its source named or for a slow client is a pending
// timer or write in the io_context. A step is asked for when the source wakes the stream, when its time has
// come, and after a write completes; never while a step or a write is under
// way, so a stalled client holds the texts being written and nothing more
// (what arrives meanwhile waits, coalesced, in the source's queue).
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>

#include "http/server_connection.h"
#include "support/log.h"

namespace auralcrate::http {
namespace {

// True when the peer has closed its side (or the socket failed), without reading.
bool peerHasLeft(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

void Connection::startStream() {
    state_ = State::Stream;
    stream_.chunked = !exchange_->http10;
    watchForClientGone();
    stepSource(true);
}

// While a stream runs nothing else reads the socket: a wait for it to be
// readable tells when the client closes or resets the connection, so the
// stream ends then instead of at its next write. Bytes a client sends
// meanwhile mean nothing to a stream and are dropped.
void Connection::watchForClientGone() {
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
StreamLink Connection::streamLink() {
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

void Connection::stepSource(bool opening) {
    stream_.woken = false;
    stream_.stepping = true;
    ++stream_.timerGeneration;  // a pending wait is now stale
    std::optional<StreamLink> link;
    if (opening) link = streamLink();
    server_.streamWorkers->submit(
        [self = shared_from_this(), source = stream_.source, link = std::move(link)] {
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

void Connection::onStep(std::optional<StreamStep> step) {
    stream_.stepping = false;
    if (state_ != State::Stream) return releaseSource();
    if (!step) return close();  // failed: no final chunk, the client sees a cut-off body
    stream_.stepAgainAt = step->stepAgainAt;
    stream_.ending = step->end;
    writeStreamTexts(std::move(step->send));
}

// Only the chunks' framing is made here: the texts stay shared, so a large
// frame is held once however long its clients take to read it.
void Connection::writeStreamTexts(std::vector<StreamText> texts) {
    stream_.texts.clear();
    for (auto& text : texts)
        if (text && !text->empty())
            stream_.texts.push_back(std::move(text));  // an empty chunk would end the body
    stream_.sizeLines.clear();
    stream_.buffers.clear();
    if (stream_.chunked) {
        stream_.sizeLines.reserve(stream_.texts.size());
        for (const auto& text : stream_.texts)
            stream_.sizeLines.push_back(fmt::format("{:x}\r\n", text->size()));
    }
    static constexpr std::string_view kLineEnd = "\r\n";
    static constexpr std::string_view kLastChunk = "0\r\n\r\n";
    for (std::size_t i = 0; i < stream_.texts.size(); ++i) {
        if (stream_.chunked) stream_.buffers.push_back(net::buffer(stream_.sizeLines[i]));
        stream_.buffers.push_back(net::buffer(*stream_.texts[i]));
        if (stream_.chunked) stream_.buffers.push_back(net::buffer(kLineEnd));
    }
    if (stream_.ending && stream_.chunked) stream_.buffers.push_back(net::buffer(kLastChunk));
    if (stream_.buffers.empty()) return afterStreamWrite();
    // A client that has closed its side gets nothing more: the stream ends
    // now, even when the wait for its leaving has not run yet.
    if (peerHasLeft(socket_.native_handle())) return close();
    stream_.writing = true;
    net::async_write(socket_, stream_.buffers,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         self->stream_.writing = false;
                         self->stream_.texts.clear();
                         if (self->state_ != State::Stream) return;  // ended while the client was reading
                         if (ec) return self->close();
                         self->afterStreamWrite();
                     });
}

void Connection::afterStreamWrite() {
    if (stream_.ending) {
        releaseSource();
        // The watch for the client's leaving goes before the drain reads.
        beast::error_code ignored;
        socket_.cancel(ignored);
        return closeGracefully();
    }
    if (stream_.woken || std::chrono::steady_clock::now() >= stream_.stepAgainAt) return stepSource();
    if (stream_.stepAgainAt != StreamStep::Clock::time_point::max()) waitForStreamTime();
}

void Connection::waitForStreamTime() {
    streamTimer_.expires_at(stream_.stepAgainAt);  // ends a pending wait, whose handler then ignores it
    streamTimer_.async_wait(
        [self = shared_from_this(), generation = ++stream_.timerGeneration](beast::error_code ec) {
            if (ec || generation != self->stream_.timerGeneration || self->state_ != State::Stream) return;
            if (self->stream_.stepping || self->stream_.writing) return;
            if (std::chrono::steady_clock::now() < self->stream_.stepAgainAt)
                return self->waitForStreamTime();
            self->stepSource();
        });
}

void Connection::onStreamWoken() {
    if (state_ != State::Stream) return;
    stream_.woken = true;
    // A step or a write under way asks again when it is done.
    if (!stream_.stepping && !stream_.writing) stepSource();
}

// Lets the source go on a stream worker (its destructor gives back its
// subscription and its place, under their locks), then the stream's count
// among the open streams. A step under way keeps it until the step returns.
void Connection::releaseSource() {
    if (stream_.stepping) return;
    const bool counted = std::exchange(stream_.countedOpen, false);
    if (!stream_.source && !counted) return;
    server_.streamWorkers->submit(
        [self = shared_from_this(), source = std::move(stream_.source), counted]() mutable {
            source.reset();
            if (counted) self->server_.openStreams.fetch_sub(1);
        });
}

}  // namespace auralcrate::http
