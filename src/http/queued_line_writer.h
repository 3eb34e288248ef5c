// Writes lines from one thread of its own, fed by a bounded queue, so that
// requests never wait on the output. Lines accepted are always written, also
// when the writer is destroyed (it drains first); when the queue is full a
// line is dropped and counted instead of making the request wait.
//
// After each batch the writer lets lines gather for a short while before it
// looks again; only a line that finds it waiting wakes it. Under load that is
// one wake-up and one write per interval instead of one per line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace auralcrate::http {

class QueuedLineWriter {
public:
    // Receives a batch of whole lines at a time, on the writer's thread.
    using Sink = std::function<void(std::string_view lines)>;

    static constexpr std::size_t kDefaultCapacity = 65536;
    static constexpr std::chrono::milliseconds kDefaultGather{10};

    explicit QueuedLineWriter(Sink sink, std::size_t capacity = kDefaultCapacity,
                              std::chrono::milliseconds gather = kDefaultGather);
    ~QueuedLineWriter();  // writes what is queued, then stops
    QueuedLineWriter(const QueuedLineWriter&) = delete;
    QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;

    // Queues one line; false (and counted) when the queue is full.
    bool write(std::string_view line);
    // Lines dropped so far.
    std::size_t dropped() const;

private:
    void run();

    Sink sink_;
    const std::size_t capacity_;
    const std::chrono::milliseconds gather_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;    // lines came while the writer waited for them
    std::condition_variable stopped_;  // ends a gathering pause early
    // The queued lines, one after the other, and how many they are.
    std::string queue_;
    std::size_t queuedLines_ = 0;
    bool writerWaiting_ = false;
    std::size_t dropped_ = 0;
    std::size_t droppedReported_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace auralcrate::http
