// Writes lines from one thread of its own, fed by a bounded queue, so that
// requests never wait on the output. Lines accepted are always written, also
// when the writer is destroyed (it drains first); when the queue is full a
// line is dropped and counted instead of making the request wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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

    explicit QueuedLineWriter(Sink sink, std::size_t capacity = kDefaultCapacity);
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
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    std::size_t dropped_ = 0;
    std::size_t droppedReported_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace auralcrate::http
