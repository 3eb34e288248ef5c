// Where the server puts a request body while it arrives: in memory while it is
// small, in an unlinked temporary file once it is not, within one process-wide
// bound on the body bytes held in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "http/request_body.h"
#include "support/unique_fd.h"

namespace auralcrate::http {

// Bodies larger than this go to a temporary file.
inline constexpr std::uint64_t kDefaultSpoolThreshold = 1024 * 1024;
// At most this many body bytes are held in memory by all requests together.
inline constexpr std::uint64_t kDefaultBodyMemoryLimit = 64ull * 1024 * 1024;

// The bytes of request bodies held in memory, bounded.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}
    // False, taking nothing, when n more bytes would pass the limit.
    bool tryTake(std::uint64_t n);
    void give(std::uint64_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
    std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }

private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
};

class BodySink {
public:
    enum class Failure {
        None,
        NoMemory,   // the budget is spent: answer 503
        NoStorage,  // the temporary file could not be made or written: answer 503
    };

    // expectedLength is the announced Content-Length, or -1 for a chunked body.
    BodySink(BodyBudget& budget, std::int64_t expectedLength,
             std::uint64_t spoolThreshold = kDefaultSpoolThreshold,
             std::filesystem::path tempDir = std::filesystem::temp_directory_path());
    ~BodySink();
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;

    // False once the bytes cannot be kept; failure() says why.
    bool append(const char* data, std::size_t n);
    Failure failure() const { return failure_; }
    std::uint64_t received() const { return received_; }

    // The whole body as one store (the budget taken for it goes with the store);
    // nullptr after a failure. The sink is spent afterwards.
    std::shared_ptr<const BodyStore> finish();

private:
    bool spoolToFile();
    bool writeToFile(const char* data, std::size_t n);

    BodyBudget& budget_;
    std::uint64_t spoolThreshold_;
    std::filesystem::path tempDir_;
    std::string memory_;
    std::uint64_t taken_ = 0;  // budget held for memory_
    UniqueFd file_;
    std::uint64_t received_ = 0;
    Failure failure_ = Failure::None;
};

}  // namespace auralcrate::http
