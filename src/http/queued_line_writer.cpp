#include "http/queued_line_writer.h"

#include <utility>

#include "support/log.h"

namespace auralcrate::http {

QueuedLineWriter::QueuedLineWriter(Sink sink, std::size_t capacity, std::chrono::milliseconds gather)
    : sink_(std::move(sink)), capacity_(capacity), gather_(gather), thread_([this] { run(); }) {}

QueuedLineWriter::~QueuedLineWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    stopped_.notify_one();
    thread_.join();
}

bool QueuedLineWriter::write(std::string_view line) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        if (queuedLines_ >= capacity_) {
            ++dropped_;
            return false;
        }
        queue_ += line;
        ++queuedLines_;
        wake = std::exchange(writerWaiting_, false);
    }
    // The writer takes the whole queue at once: only a line that finds it
    // waiting wakes it; the others would wake it for nothing, a system call
    // per request under load.
    if (wake) ready_.notify_one();
    return true;
}

std::size_t QueuedLineWriter::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void QueuedLineWriter::run() {
    std::string batch;
    for (;;) {
        std::size_t newlyDropped = 0;
        {
            std::unique_lock lock(mutex_);
            if (queuedLines_ == 0 && !stopping_) {
                writerWaiting_ = true;
                ready_.wait(lock, [this] { return stopping_ || queuedLines_ > 0; });
                writerWaiting_ = false;
            }
            if (queuedLines_ == 0 && stopping_) return;
            batch.clear();
            batch.swap(queue_);  // the queue keeps the batch's buffer from last time
            queuedLines_ = 0;
            newlyDropped = dropped_ - droppedReported_;
            droppedReported_ = dropped_;
        }
        sink_(batch);
        if (newlyDropped > 0) log::printf("request log: {} lines dropped under load", newlyDropped);
        std::unique_lock lock(mutex_);
        stopped_.wait_for(lock, gather_, [this] { return stopping_; });
    }
}

}  // namespace auralcrate::http
