// The HTTP/1.1 server: one thread per connection, the requests of a connection
// answered in turn, keep-alive, no time-outs. Beast stays inside server.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/router.h"
#include "support/result.h"

namespace auralcrate::http {

// Request bodies up to 50 MiB.
inline constexpr std::uint64_t kDefaultBodyLimit = 52428800;
// The request line and headers, blank line included, must fit in the read buffer.
inline constexpr std::size_t kDefaultHeaderLimit = 4096;

struct ServerOptions {
    std::string bindAddress = "0.0.0.0";  // IPv4, all addresses
    std::uint16_t port = 3000;            // 0 picks a free port
    std::uint64_t bodyLimit = kDefaultBodyLimit;
    std::size_t headerLimit = kDefaultHeaderLimit;
    // Bodies above this size are kept in a temporary file instead of memory.
    std::uint64_t spoolThreshold = 1024 * 1024;
    // Body bytes held in memory by all requests together; past it 503.
    std::uint64_t bodyMemoryLimit = 64ull * 1024 * 1024;
    // Where large bodies are kept; empty means the system temporary folder.
    std::filesystem::path temporaryFolder;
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

    // Opens the listening socket; returns the bound port.
    Result<std::uint16_t> bind();
    // Accepts connections until stop(); each connection runs on a thread of its own.
    Status serve();
    // Stops accepting, ends every open connection and waits until their threads
    // and serve() have finished. The process itself never stops; tests do.
    void stop();
    // Connections whose threads are still running.
    std::size_t activeConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace auralcrate::http
