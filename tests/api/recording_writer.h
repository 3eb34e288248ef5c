// A client of a driven stream for tests: records every event (the text up
// to its blank line, however many chunks the source cut it into), lets a
// test wait for a number of them, and can play a client that leaves after
// some writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/source_driver.h"

namespace auralcrate::api::fixtures {

class RecordingWriter final : public StreamClient {
public:
    explicit RecordingWriter(std::size_t acceptedWrites = std::numeric_limits<std::size_t>::max())
        : acceptedWrites_(acceptedWrites) {}

    bool write(const std::string& data) override {
        std::lock_guard lock(mutex_);
        if (left_ || writes_ >= acceptedWrites_) return false;
        ++writes_;
        partial_ += data;
        if (partial_.ends_with("\n\n")) {
            chunks_.push_back(std::exchange(partial_, {}));
            changed_.notify_all();
        }
        return true;
    }

    // Ending the stream from elsewhere: every later write fails, as when the
    // connection is closed.
    void interrupt() override {
        std::lock_guard lock(mutex_);
        left_ = true;
        ended_ = true;
        changed_.notify_all();
    }
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    // Waits (bounded) until at least n events arrived; returns all events so far.
    std::vector<std::string> waitFor(std::size_t n,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return chunks_.size() >= n; });
        return chunks_;
    }
    std::vector<std::string> chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    // The client goes away (it closed its connection): every later write
    // fails, and the stream is told at once.
    void leave() {
        {
            std::lock_guard lock(mutex_);
            left_ = true;
        }
        seenLeaving();
    }
    // The client goes away without the server noticing (no signal): only the
    // next write finds out.
    void leaveUnnoticed() {
        std::lock_guard lock(mutex_);
        left_ = true;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return chunks_.size();
    }

private:
    std::size_t acceptedWrites_;
    std::size_t writes_ = 0;
    std::string partial_;  // of an event whose end has not come yet
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> chunks_;
    bool left_ = false;
    bool ended_ = false;
};

}  // namespace auralcrate::api::fixtures
