#include "http/queued_line_writer.h"

#include "support/log.h"

namespace auralcrate::http {

QueuedLineWriter::QueuedLineWriter(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity), thread_([this] { run(); }) {}

QueuedLineWriter::~QueuedLineWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

bool QueuedLineWriter::write(std::string_view line) {
    bool first;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        first = queue_.empty();
        queue_.emplace_back(line);
    }
    // The writer takes the whole queue at once: only the line that finds it
    // empty needs to wake it; the others would wake it for nothing, a system
    // call per request under load.
    if (first) ready_.notify_one();
    return true;
}

std::size_t QueuedLineWriter::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void QueuedLineWriter::run() {
    std::string batch;
    for (;;) {
        std::deque<std::string> taken;
        std::size_t newlyDropped = 0;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty() && stopping_) return;
            taken.swap(queue_);
            newlyDropped = dropped_ - droppedReported_;
            droppedReported_ = dropped_;
        }
        batch.clear();
        for (const std::string& line : taken) batch += line;
        sink_(batch);
        if (newlyDropped > 0) log::printf("request log: {} lines dropped under load", newlyDropped);
    }
}

}  // namespace auralcrate::http
