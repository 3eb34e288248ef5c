// The inside of the server, shared by its server*.cpp files only (it brings
// Beast and Asio): the engine's state and one connection.
//
// Threads: a few I/O threads (about one per core) run the io_context and do
// every accept, read, write, sendfile and timer; a connection's operations run
// on a strand of its own, so they never race. A connection reads its request
// head and, once the request is admitted, its whole body itself, so a client
// that sends slowly holds a connection and a buffer but never a thread.
// Handlers run on the handler threads, in turns per user (per client address
// when signed out), except those whose route and middlewares never wait
// (Waits::Never) for a request without a body: those run on the I/O thread
// that read the request. Event streams are stepped on the stream workers,
// threads of their own that no handler or body can take; a step reads
// nothing from the database, so no statement holds a stream up either (see
// server_stream.cpp).
//
// A request with a body goes through the chain twice: the admission on a
// handler thread (middlewares and the route decide, the handler does not run),
// then the body is read on the connection, then the handler runs on a handler
// thread. A request refused by a middleware or without a route never has its
// body read.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/body_admission.h"
#include "http/body_sink.h"
#include "http/descriptor_count.h"
#include "http/floor_rate.h"
#include "http/server.h"
#include "http/stream_workers.h"
#include "http/turn_pool.h"

namespace auralcrate::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;
using Socket = net::basic_stream_socket<tcp, Strand>;
using Timer =
    net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Strand>;

// The parser's body: what it parses of a request body goes straight on to
// the exchange's sink, so a body in progress keeps no buffer of its own
// while it waits for its next bytes (see Connection::readBody). A body its
// route reads not at all is dropped as it is parsed (Connection::dropBody).
struct SinkBody {
    struct value_type {
        BodySink* sink = nullptr;
        bool drop = false;
    };
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            if (body_.drop) return net::buffer_size(buffers);
            std::size_t taken = 0;
            for (net::const_buffer piece : beast::buffers_range_ref(buffers)) {
                if (!body_.sink ||
                    !body_.sink->append(static_cast<const char*>(piece.data()), piece.size())) {
                    ec = std::make_error_code(std::errc::not_enough_memory);  // the sink says why
                    return taken;
                }
                taken += piece.size();
            }
            return taken;
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};
using RequestParser = bhttp::request_parser<SinkBody>;

class Connection;

std::int64_t steadyNanos();

struct Server::Impl {
    Impl(const Router& r, ServerOptions o) : router(r), options(std::move(o)) {}

    const Router& router;
    ServerOptions options;
    BodyAdmission bodies{options.bodies};
    // Descriptors held beside the connections' sockets (spool files, files
    // being sent), counted against the cap with them.
    DescriptorCount extraDescriptors;
    std::unique_ptr<TurnPool> handlers;  // in turns per party
    std::unique_ptr<StreamWorkers> streamWorkers;
    net::io_context io;
    // The acceptor, its back-off timer and stop() meet on this strand.
    Strand acceptStrand{io.get_executor()};
    tcp::acceptor acceptor{io};
    net::steady_timer acceptBackoff{io};
    std::chrono::milliseconds nextBackoff{10};
    std::chrono::steady_clock::time_point lastAcceptLog{};
    std::size_t acceptFailuresUnlogged = 0;
    std::size_t cap = 0;
    // Streams being sent, against ServerOptions::maxStreams.
    std::atomic<std::size_t> openStreams{0};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    // Its size, read without the lock where a file answer or a spool file
    // checks the cap.
    std::atomic<std::size_t> connectionCount{0};
    // Unfinished heads per peer address (trusted proxies not counted).
    std::unordered_map<std::string, std::size_t> unfinishedHeads;
    bool serving = false;
    bool stopping = false;

    void accept();
    void onAccepted(const beast::error_code& ec, Socket socket);
    // Starts serving an accepted socket, or closes it at the cap; false while stopping.
    bool admit(Socket socket);
    // Takes what else waits in the backlog, without waiting; false when accepting has ended.
    bool acceptWaiting();
    void backOff(const beast::error_code& ec);
    // At the cap: claims the oldest idle connection for closing, failing that
    // the oldest unfinished head, failing that the longest stalled write;
    // false when there is none.
    bool evictOldest();
    void forget(Connection* connection);
    // A peer begins a head: false when it already has its share of unfinished heads.
    bool enterUnfinishedHead(const std::string& peer);
    void leaveUnfinishedHead(const std::string& peer);
    bool isTrustedProxy(const std::string& peer) const;
    RequestParty partyOf(const Request& request) const;
    std::filesystem::path temporaryFolder() const;
    // The connections and the descriptors they hold beside their sockets.
    std::size_t descriptorsInUse() const;
    // A descriptor for a spool file: at the cap a connection gives way for
    // it as for a new connection; nullopt when none may.
    std::optional<DescriptorCount::Held> spareDescriptor();
};

// How reading a request body ended, when it failed.
struct BodyFailure {
    int status = 0;
    std::string text;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, Socket socket) : server_(server), socket_(std::move(socket)) {}
    ~Connection();

    // Starts serving on the connection's own strand.
    void begin();
    // Closes at once (the server stops).
    void shutDown();
    // Closes if still idle, in an unfinished head or in a stalled write when
    // this runs (the connection cap needs its place).
    void evict();

    // Nanoseconds (steady clock) since when the connection waits for a new
    // request; 0 while a request is in progress.
    std::int64_t idleSince() const { return idleSince_.load(); }
    // Since when a head has been arriving without its end; 0 when none is.
    std::int64_t unfinishedSince() const { return unfinishedSince_.load(); }
    // Since when a write has waited for the client without any progress; 0
    // when no write waits.
    std::int64_t stalledSince() const { return stalledSince_.load(); }
    // Claimed for eviction: not offered again.
    bool claim() { return !claimed_.exchange(true); }
    bool claimed() const { return claimed_.load(); }

private:
    enum class State { Head, Admitting, Body, Handling, Writing, Stream, Closing, Closed };

    // One request from its head to its answer; shared with the handler thread.
    struct Exchange {
        RequestParser parser;
        Request request;
        std::string turnKey;  // its party's key
        bool signedIn = false;
        bool hasBody = false;
        bool keepAlive = true;
        bool http10 = false;
        bool headRequest = false;
        std::unique_ptr<BodySink> sink;
        // Of a chunked body: the bytes of the current chunk's data still to
        // come. While it is 0 the parser is on a size line or the trailer,
        // which the connection bounds itself (see putBodyBytes).
        std::uint64_t chunkDataLeft = 0;
        std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> onChunkHeader;
        Response response;
    };

    // The connection's one deadline (head, body, drain, idle). Moving it later
    // touches no timer: the wait that is pending finds the later deadline
    // when it fires and waits again. Only an earlier deadline restarts it.
    struct Deadline {
        static constexpr auto kNone = std::chrono::steady_clock::time_point::max();
        std::chrono::steady_clock::time_point at = kNone;
        bool waiting = false;
        std::uint64_t generation = 0;
    };

    // What reading a head or a body measures against the floor rate.
    struct Arrival {
        std::chrono::steady_clock::time_point start{};
        std::chrono::steady_clock::time_point lastProgress{};
        FloorPace pace;
        bool started = false;
    };

    // The stream's state, on the strand (server_stream.cpp).
    struct StreamDriving {
        std::shared_ptr<EventSource> source;
        std::uint64_t timerGeneration = 0;
        std::chrono::steady_clock::time_point stepAgainAt = std::chrono::steady_clock::time_point::max();
        bool chunked = true;
        bool countedOpen = false;  // counted in the server's openStreams
        bool stepping = false;
        bool writing = false;
        bool woken = false;
        bool ending = false;
        std::vector<StreamText> texts;  // being written
        std::vector<std::string> sizeLines;
        std::vector<net::const_buffer> buffers;
    };

    // The file range being sent (server_file.cpp).
    struct FileSending {
        off_t offset = 0;
        std::int64_t left = 0;
        std::optional<DescriptorCount::Held> descriptor;  // the file's, against the cap
    };

    // server_connection.cpp: the life of the connection.
    void start();
    void armDeadline(std::chrono::steady_clock::time_point at);
    void armTimer(std::chrono::milliseconds after) { armDeadline(std::chrono::steady_clock::now() + after); }
    void disarmTimer() { deadline_.at = Deadline::kNone; }
    void waitForDeadline();
    void onTimeout();
    // A write waits for the client (since now, unless it already did) or is done.
    void writeWaits() {
        if (stalledSince_.load() == 0) stalledSince_ = steadyNanos();
    }
    void writeDone() { stalledSince_ = 0; }
    void refuse(int status, std::string text);
    void answer();
    void writeSmallAnswer(std::array<net::const_buffer, 2> pieces);
    void answered();
    void closeGracefully();
    void drain();
    void close();

    // server_reading.cpp: the head and the body.
    std::string_view bufferedText() const;
    void awaitHead();
    void readReadyHead();
    void readHeadBytes(bool first);
    void onHeadBytes(beast::error_code ec, std::size_t n, bool first);
    void scanHead();
    void onHead();
    void refuseFailedHead(const beast::error_code& ec);
    void dropBody();
    void beginUnfinishedHead();
    void endUnfinishedHead();
    void startBody();
    BodyAdmission::GiveWay giveWayHook();
    void readBody();
    // Parses body bytes (those buffered first); false when the body is over
    // (done or failed, and handled).
    bool parseBody(const char* data, std::size_t n);
    bool parseBufferedBody();
    bool bodyGoesOn();
    void armBodyDeadline();
    // Puts bytes to the parser; how many it took, or nullopt when the body
    // failed (handled).
    std::optional<std::size_t> putBodyBytes(const char* data, std::size_t n);
    void bodyFailed(BodyFailure failure);
    void bodyDone();

    // server_dispatch.cpp: turns on the handler threads.
    void schedule();
    void onAdmitted(std::optional<Response> refusal);
    void runHandler();
    // Runs the chain with `answer` in place of the handler (a body that failed).
    void answerInstead(Response answer);
    Response dispatch(Request& request);
    void onHandled(Response response);

    // server_file.cpp
    void sendFilePiece();
    void copyFilePiece();

    // server_stream.cpp
    void startStream();
    void watchForClientGone();
    StreamLink streamLink();
    void stepSource(bool opening = false);
    void onStep(std::optional<StreamStep> step);
    void writeStreamTexts(std::vector<StreamText> texts);
    void afterStreamWrite();
    void waitForStreamTime();
    void onStreamWoken();
    void releaseSource();

    Server::Impl& server_;
    Socket socket_;
    Timer timer_{socket_.get_executor()};
    Deadline deadline_;
    beast::flat_buffer buffer_;
    std::string peer_;
    State state_ = State::Head;
    std::shared_ptr<Exchange> exchange_;
    Arrival headArrival_;
    Arrival bodyArrival_;
    bool countedUnfinished_ = false;
    std::size_t headBytesPaced_ = 0;  // of the head, counted in its pace
    std::string head_;
    bool close_ = false;
    StreamDriving stream_;
    Timer streamTimer_{socket_.get_executor()};
    FileSending file_;
    std::vector<char> copyBuffer_;
    std::size_t drained_ = 0;
    std::atomic<std::int64_t> idleSince_{0};
    std::atomic<std::int64_t> unfinishedSince_{0};
    std::atomic<std::int64_t> stalledSince_{0};
    std::atomic<bool> claimed_{false};
};

}  // namespace auralcrate::http
