// The HTTP/1.1 server: connections driven by Asio on a small fixed set of I/O
// threads, which also read every request body; handlers run on a fixed set
// of handler threads shared in turns between users; event streams are
// stepped on threads of their own; keep-alive, floor rates and time-outs for
// connections that are not being answered, and a connection cap. Beast and
// Asio stay inside the server*.cpp files of this folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/body_admission.h"
#include "http/floor_rate.h"
#include "http/request_party.h"
#include "http/router.h"
#include "support/result.h"

namespace auralcrate::http {

// Request bodies up to 50 MiB.
inline constexpr std::uint64_t kDefaultBodyLimit = 52428800;
// The request line and headers, blank line included, must fit in the read buffer.
inline constexpr std::size_t kDefaultHeaderLimit = 4096;
// The engine's hard bound on the event streams being sent. The application
// shares its streams fairly below it (api::StreamPlaces: 256 places, and 32
// for streams ended for a newcomer that are still finishing), so this bound
// refuses a stream only when those places could not make way.
inline constexpr std::size_t kDefaultMaxStreams = 288;

struct ServerOptions {
    std::string bindAddress = "0.0.0.0";  // IPv4, all addresses
    std::uint16_t port = 3000;            // 0 picks a free port
    std::uint64_t bodyLimit = kDefaultBodyLimit;
    std::size_t headerLimit = kDefaultHeaderLimit;
    // Where bodies are kept while they arrive, and how much of that each
    // party and all together hold (see BodyAdmission).
    BodyLimits bodies;
    // Where large bodies are kept; empty means the system temporary folder.
    std::filesystem::path temporaryFolder;

    // A request head must be complete this long after its first byte.
    std::chrono::milliseconds headTimeout{30'000};
    // A keep-alive connection waiting for its next request is closed after this.
    std::chrono::milliseconds idleTimeout{120'000};
    // A request body that makes no progress for this long is dropped (408).
    // An answer being written never times out.
    std::chrono::milliseconds bodyTimeout{60'000};
    // A head or body must keep to this rate once its grace has passed (see
    // FloorRate); a slower one is ended (a head closes the connection with
    // 408, a body is answered 408).
    FloorRate floor;
    // Unfinished request heads one peer address may have at once (trusted
    // proxies, which carry many clients, aside); a further one is closed.
    std::size_t unfinishedHeadsPerPeer = 64;

    // Threads driving the sockets; 0 means one per core the process may use.
    std::size_t ioThreads = 0;
    // Threads running handlers, which block on the database; 0 means the default.
    std::size_t handlerThreads = 0;
    // Handler threads one turn key holds at once at most; 0 means a quarter
    // of them (at least one).
    std::size_t handlerShare = 0;
    // Whose a request is: its key is the queue it waits in for a handler
    // thread (requests of one key take their turns behind each other, keys
    // take turns among themselves) and the party whose shares of the body
    // pools it takes; a signed-out party's bodies count in the part the
    // signed-out parties share. Called on an I/O thread with the head alone:
    // it must not wait. Empty means the client address, signed out.
    std::function<RequestParty(const Request&)> party;
    // Threads stepping event streams (never a handler thread, so a stream
    // goes on while every handler is busy); 0 means the default.
    std::size_t streamThreads = 0;
    // Descriptors the connections hold at most: their sockets, the files of
    // their spooled bodies and the files they send; 0 means the descriptor
    // limit less a reserve. At the cap the oldest idle connection is closed
    // for a new one (or a spool file), failing
    // that the oldest unfinished head, failing that the connection whose
    // answer has been waiting longest (at least stalledWriteGrace) for its
    // client to take a byte; a new one is closed at once when there is none
    // (and a body that needs a spool file is answered 503).
    std::size_t maxConnections = 0;
    std::chrono::milliseconds stalledWriteGrace{10'000};
    // Event streams being sent at once at most; past it 503 "Service
    // Unavailable".
    std::size_t maxStreams = kDefaultMaxStreams;
    // Peers whose "X-Forwarded-For" names the client.
    std::vector<std::string> trustedProxies{"127.0.0.1", "::1"};
};

class Server {
public:
    // The router must outlive the server.
    Server(const Router& router, ServerOptions options);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Raises the soft descriptor limit to the hard one and opens the listening
    // socket; returns the bound port.
    Result<std::uint16_t> bind();
    // Serves connections until stop(); the calling thread is one of the I/O threads.
    Status serve();
    // Stops accepting, ends every open connection and waits until their
    // handlers, streams and serve() have finished. The process itself never
    // stops; tests do.
    void stop();
    // The connection cap in force (known after bind()).
    std::size_t connectionCap() const;

    // The engine's state, defined (and only known) inside server.cpp.
    struct Impl;

private:
    friend struct ServerProbe;  // tests count the connections not yet ended
    std::unique_ptr<Impl> impl_;
};

}  // namespace auralcrate::http
