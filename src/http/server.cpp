// The server as a whole: its listening socket and accept loop, the
// connection cap and who gives way at it, the unfinished heads of each peer,
// its thread pools, and stopping. One connection's work is in
// server_connection.h and the server_*.cpp files beside this one.
#include "http/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <csignal>
#include <exception>
#include <limits>
#include <thread>

#include "http/server_connection.h"
#include "support/log.h"
#include "support/usable_cores.h"

namespace auralcrate::http {
namespace {

// Accept failures (no descriptors left) back off from the first to the last
// delay, doubling; they are logged at most once per second.
constexpr auto kAcceptBackoffFirst = std::chrono::milliseconds(10);
constexpr auto kAcceptBackoffLast = std::chrono::milliseconds(1000);
constexpr auto kAcceptLogEvery = std::chrono::seconds(1);
// Descriptors kept free of the connections' count: listening socket,
// database, the file sending's kept descriptors, logs, outside programs.
constexpr std::size_t kDescriptorReserve = 256;
constexpr std::size_t kDefaultHandlerThreads = 16;
// Stream steps are short (no waits), so a few threads serve every stream.
constexpr std::size_t kDefaultStreamThreads = 4;
// Connections taken from the listen backlog per accept completion. One per
// completion would queue each new connection behind every open connection's
// pending work: a burst of connects would then be accepted over seconds, its
// first requests waiting all that time.
constexpr std::size_t kAcceptBatch = 128;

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

// One I/O thread. What escapes a completion handler is logged, and the
// thread goes back to the loop: one fault must not end the process.
void runIoLoop(net::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            log::printf("http: I/O loop: {}", e.what());
        } catch (...) {
            log::printf("http: I/O loop: unknown error");
        }
    }
}

}  // namespace

std::filesystem::path Server::Impl::temporaryFolder() const {
    if (!options.temporaryFolder.empty()) return options.temporaryFolder;
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

std::size_t Server::Impl::descriptorsInUse() const {
    return connectionCount.load() + extraDescriptors.held();
}

std::optional<DescriptorCount::Held> Server::Impl::spareDescriptor() {
    if (descriptorsInUse() >= cap && !evictOldest()) return std::nullopt;
    return extraDescriptors.hold();
}

void Server::Impl::forget(Connection* connection) {
    std::lock_guard lock(mutex);
    if (connections.erase(connection) != 0) connectionCount.fetch_sub(1);
    changed.notify_all();
}

bool Server::Impl::evictOldest() {
    // Locked only after the scan, outside the mutex: dropping the last
    // reference ends a connection, which takes the mutex itself. Idle
    // connections go first, then the oldest unfinished head: a crowd of
    // heads that never end cannot keep a new client out.
    // A stalled write gives way only once it has taken nothing for a while:
    // a client on a slow link is not one that reads nothing.
    const std::int64_t stalledBefore =
        steadyNanos() -
        std::chrono::duration_cast<std::chrono::nanoseconds>(options.stalledWriteGrace).count();
    struct Kind {
        std::int64_t (Connection::*since)() const;
        std::int64_t notAfter;
    };
    for (Kind kind : {Kind{&Connection::idleSince, std::numeric_limits<std::int64_t>::max()},
                      Kind{&Connection::unfinishedSince, std::numeric_limits<std::int64_t>::max()},
                      Kind{&Connection::stalledSince, stalledBefore}}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::weak_ptr<Connection> oldest;
            {
                std::lock_guard lock(mutex);
                std::int64_t oldestSince = 0;
                for (auto& [raw, weak] : connections) {
                    const std::int64_t at = (raw->*kind.since)();
                    if (at == 0 || at > kind.notAfter || raw->claimed() ||
                        (oldestSince != 0 && at >= oldestSince))
                        continue;
                    oldest = weak;
                    oldestSince = at;
                }
            }
            if (oldest.expired()) break;
            auto victim = oldest.lock();
            if (!victim || !victim->claim()) continue;
            victim->evict();
            return true;
        }
    }
    return false;
}

bool Server::Impl::enterUnfinishedHead(const std::string& peer) {
    std::lock_guard lock(mutex);
    std::size_t& count = unfinishedHeads[peer];
    if (count >= options.unfinishedHeadsPerPeer) {
        if (count == 0) unfinishedHeads.erase(peer);
        return false;
    }
    ++count;
    return true;
}

void Server::Impl::leaveUnfinishedHead(const std::string& peer) {
    std::lock_guard lock(mutex);
    auto it = unfinishedHeads.find(peer);
    if (it == unfinishedHeads.end()) return;
    if (--it->second == 0) unfinishedHeads.erase(it);
}

bool Server::Impl::isTrustedProxy(const std::string& peer) const {
    const auto& trusted = options.trustedProxies;
    return std::find(trusted.begin(), trusted.end(), peer) != trusted.end();
}

RequestParty Server::Impl::partyOf(const Request& request) const {
    if (options.party) return options.party(request);
    return RequestParty{request.clientAddress, false};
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
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
    }
    if (descriptorsInUse() >= cap && !evictOldest()) {
        // Full, and every connection busy with a request: this one goes at once.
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
            connectionCount.fetch_add(1);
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
    impl_->streamWorkers.reset();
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
        const std::size_t threads =
            impl.options.handlerThreads != 0 ? impl.options.handlerThreads : kDefaultHandlerThreads;
        const std::size_t share = impl.options.handlerShare != 0 ? impl.options.handlerShare
                                                                 : std::max<std::size_t>(1, threads / 4);
        impl.handlers = std::make_unique<TurnPool>(threads, share);
        const std::size_t streamThreads =
            impl.options.streamThreads != 0 ? impl.options.streamThreads : kDefaultStreamThreads;
        impl.streamWorkers = std::make_unique<StreamWorkers>(streamThreads);
    }
    std::size_t ioThreads = impl.options.ioThreads;
    // More I/O threads than usable cores only take turns on the same cores
    // and contend for the io_context.
    if (ioThreads == 0) ioThreads = support::usableCores();
    auto work = net::make_work_guard(impl.io);
    net::post(impl.acceptStrand, [&impl] { impl.accept(); });
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < ioThreads; ++i) threads.emplace_back([&impl] { runIoLoop(impl.io); });
    runIoLoop(impl.io);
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

std::size_t Server::connectionCap() const {
    return impl_->cap;
}

}  // namespace auralcrate::http
